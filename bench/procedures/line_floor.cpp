#include "bench/procedures/line_floor.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "data/register_map.h"
#include "link/modbus_ascii.h"
#include "link/requests.h"

namespace quensel::bench {
namespace {

using std::chrono::steady_clock;

// A replayed exchange gives up when no byte came for this long.
constexpr auto kStalled = std::chrono::milliseconds(1000);

// The deadline is set once, so the whole text must go within kStalled of the call, not between
// pieces; a negative write fails at once, and zero-byte writes loop until the deadline passes.
bool WriteAll(SerialPort& port, const std::string& text) {
  const auto* next = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  const auto deadline = steady_clock::now() + kStalled;
  while (left > 0) {
    const long n = port.Write(next, left);
    if (n < 0 || steady_clock::now() > deadline) return false;
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `count` bytes; false when the line stalls first.
bool ReadCount(SerialPort& port, std::size_t count) {
  // ReadByte is polled without sleeping; the stall clock restarts on each byte, so a slow but
  // steady line never times out.
  auto lastByte = steady_clock::now();
  while (count > 0) {
    if (port.ReadByte()) {
      --count;
      lastByte = steady_clock::now();
    } else if (steady_clock::now() - lastByte > kStalled) {
      return false;
    }
  }
  return true;
}

// Reads up to and with `terminator`; gives how many bytes came, or nothing when the line
// stalls first.
std::optional<std::size_t> ReadThrough(SerialPort& port, const std::string& terminator) {
  std::string text;
  auto lastByte = steady_clock::now();
  // Only the tail is compared, so with terminator "\r\n" a reply is done when its last two bytes
  // are CR LF; the returned count includes the terminator.
  while (text.size() < terminator.size() ||
         text.compare(text.size() - terminator.size(), terminator.size(), terminator) != 0) {
    if (const auto byte = port.ReadByte()) {
      text.push_back(static_cast<char>(*byte));
      lastByte = steady_clock::now();
    } else if (steady_clock::now() - lastByte > kStalled) {
      return std::nullopt;
    }
  }
  return text.size();
}

template <std::size_t N>
std::string Frame(const std::array<std::uint8_t, N>& request) {
  // A request that cannot be encoded becomes an empty text.
  return modbus_ascii::EncodeFrame(std::span<const std::uint8_t>(request)).value_or("");
}

// Stand-ins by (bytes sent, bytes answered).
using StandIns = std::map<std::pair<std::size_t, std::size_t>, std::string>;

std::optional<StandIns> Learn(const std::function<std::string()>& slavePath,
                              const std::map<std::uint16_t, std::uint16_t>& registers,
                              std::string& error) {
  // A motion parameter pair: no reaction of the controller is tied to it.
  const std::uint16_t held = regs::kMotParameter.Address(0);
  const auto next = static_cast<std::uint16_t>(held + 1);
  if (registers.count(held) == 0 || registers.count(next) == 0) {
    error = "the controller holds no motion parameters";
    return std::nullopt;
  }
  // Takes the first address from 1 where neither it nor the next is held, so word and long
  // requests both miss; e.g. with 1 and 3 held, 2 is skipped because of 3, and 4 is chosen if 4
  // and 5 are free.
  std::uint16_t absent = 1;
  while (registers.count(absent) != 0 ||
         registers.count(static_cast<std::uint16_t>(absent + 1)) != 0)
    ++absent;
  const std::uint16_t word = registers.at(held);
  const std::uint32_t value = regs::ComposeLong(word, registers.at(next));
  // Writes carry the registers' current values, so sending them leaves the controller as it was.
  const std::vector<std::string> candidates = {
      "\r",
      Frame(ReadWordRequest(held)),
      Frame(ReadLongRequest(held)),
      Frame(WriteWordRequest(held, word)),
      Frame(WriteLongRequest(held, value)),
      Frame(ReadWordRequest(absent)),
      Frame(ReadLongRequest(absent)),
      Frame(WriteWordRequest(absent, 0)),
      Frame(WriteLongRequest(absent, 0)),
  };

  PacedPorts ports(slavePath);
  OpenedPort opened = ports.Open(1);
  if (!opened) {
    error = "the port did not open";
    return std::nullopt;
  }
  const std::unique_ptr<SerialPort> port = std::move(opened).Value();
  StandIns standIns;
  for (const std::string& candidate : candidates) {
    // A bare CR is answered up to the prompt, a request with one line.
    const std::optional<std::size_t> answered =
        WriteAll(*port, candidate) ? ReadThrough(*port, candidate == "\r" ? ">" : "\r\n")
                                   : std::nullopt;
    if (!answered) {
      error = "the controller did not answer a stand-in";
      return std::nullopt;
    }
    standIns.emplace(std::pair(candidate.size(), *answered), candidate);
  }
  return standIns;
}

}  // namespace

FloorRun ReplayWithoutTool(const LineTraffic& traffic,
                           const std::function<std::string()>& slavePath,
                           const std::map<std::uint16_t, std::uint16_t>& registers) {
  FloorRun run;
  const std::optional<StandIns> standIns = Learn(slavePath, registers, run.error);
  if (!standIns) return run;

  // Every exchange is looked up before the clock starts.
  std::vector<const std::string*> texts;
  for (const LineStep& step : traffic) {
    if (step.kind != LineStep::Kind::kExchange) continue;
    const auto found = standIns->find({step.sent.size(), step.received});
    if (found == standIns->end()) {
      run.error = "no stand-in for " + std::to_string(step.sent.size()) + " bytes answered with " +
                  std::to_string(step.received);
      return run;
    }
    texts.push_back(&found->second);
  }

  PacedPorts ports(slavePath);
  std::unique_ptr<SerialPort> port;
  auto text = texts.begin();
  const auto t0 = steady_clock::now();
  for (const LineStep& step : traffic) {
    switch (step.kind) {
      case LineStep::Kind::kOpen: {
        OpenedPort opened = ports.Open(1);
        if (!opened) {
          run.error = "the port did not open";
          return run;
        }
        port = std::move(opened).Value();
        break;
      }
      case LineStep::Kind::kClose:
        port.reset();
        break;
      case LineStep::Kind::kPause: {
        const auto start = steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
        // The measured sleep is added, not the asked one, so wallS below removes exactly what the
        // pauses took, late wake-ups included.
        run.pausedS += std::chrono::duration<double>(steady_clock::now() - start).count();
        break;
      }
      case LineStep::Kind::kExchange:
        if (!port || !WriteAll(*port, **text++) || !ReadCount(*port, step.received)) {
          run.error = port ? "the line stalled" : "an exchange on a closed port";
          return run;
        }
        break;
    }
  }
  // Dropping the port first lets its destructor record the final close before ports.traffic is
  // read.
  port.reset();
  run.wallS = std::chrono::duration<double>(steady_clock::now() - t0).count() - run.pausedS;
  run.lineBytes = ports.lineBytes;
  run.inPortS = ports.inPortS;
  for (const LineStep& step : ports.traffic) {
    if (step.kind == LineStep::Kind::kExchange) run.exchangeInPortS.push_back(step.inPortS);
  }
  run.ok = true;
  return run;
}

}  // namespace quensel::bench
