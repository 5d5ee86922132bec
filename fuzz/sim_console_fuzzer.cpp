// The simulated controller's console, fed what quensel-sim can be sent: any bytes, in
// bursts, with time passing between them, the port reopened now and then, under a scenario
// chosen by the fuzzer. Never out of bounds, never a hang, output bounded by the lines it
// was sent, and its register map keeps its addresses. A controller with no fault set
// answers only with prompts and well-formed replies, at most one per request line.
//
// Input: the bursts from the front, each ended by a backslash and one other character (a
// doubled backslash stands for one); the scenario and the pauses are taken from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_controller.h"

namespace {

using namespace quensel;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "simulator fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Upper-case hex digit value, or -1.
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A reply line (without CR LF) as a healthy controller sends it: station 1, a read's byte
// count matching its data, a write's echo, or an exception; upper-case hex and a right LRC.
bool WellFormedReply(const std::string& line) {
  if (line.size() < 9 || line[0] != ':' || line.size() % 2 == 0) return false;
  std::vector<int> bytes;
  int sum = 0;
  for (std::size_t i = 1; i < line.size(); i += 2) {
    const int high = Digit(line[i]);
    const int low = Digit(line[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(high * 16 + low);
    sum += bytes.back();
  }
  if ((sum & 0xFF) != 0 || bytes[0] != 0x01) return false;
  const int function = bytes[1];
  if (function & 0x80) return bytes.size() == 4;
  if (function == 0x03) return bytes.size() == static_cast<std::size_t>(bytes[2]) + 4;
  return function == 0x10 && bytes.size() == 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Scenario scenario;
  scenario.registers =
      in.ConsumeBool() ? sim::NewMaintenancePartRegisters() : sim::DefaultRegisters();
  scenario.restartDownMs = in.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
  scenario.homeStep1DelayMs = in.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
  scenario.homeStep2DelayMs = in.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
  scenario.comesBackAfterRestart = in.ConsumeBool();
  scenario.paceAt115200 = in.ConsumeBool();
  const bool faults = in.ConsumeBool();
  if (faults) {
    auto at = [&in]() -> std::optional<int> {
      if (!in.ConsumeBool()) return std::nullopt;
      return in.ConsumeIntegralInRange<int>(0, 8);
    };
    scenario.silentFromTransaction = at();
    scenario.garbageAtTransaction = at();
    scenario.closePortAtTransaction = at();
    if (in.ConsumeBool()) scenario.exceptionAtRegister = in.ConsumeIntegral<std::uint16_t>();
    scenario.chatterPrompts = in.ConsumeIntegralInRange<int>(0, 3);
    scenario.neverPrompt = in.ConsumeBool();
    for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
      scenario.replyFaults[in.ConsumeIntegralInRange<int>(0, 8)] = static_cast<sim::ReplyFault>(
          in.ConsumeIntegralInRange<int>(0, static_cast<int>(sim::ReplyFault::kOtherReplyAfter)));
    }
    scenario.secondReplyDelayMs = in.ConsumeIntegralInRange<std::uint64_t>(0, 2000);
  }
  const std::size_t addresses = scenario.registers.size();
  sim::SimulatedController controller(scenario);

  std::uint64_t nowUs = 0;
  std::string out;
  std::size_t lineEnds = 0;      // CRs sent
  std::size_t requestLines = 0;  // lines sent that begin with ":"
  bool lineStart = true;         // the controller's next byte starts a line
  int restarts = 0;
  auto drain = [&]() {
    while (auto b = controller.TransmitUs(nowUs)) out.push_back(static_cast<char>(*b));
  };
  while (in.remaining_bytes() > 0) {
    const std::string burst = in.ConsumeRandomLengthString(4096);
    for (char c : burst) {
      // A controller that is away hears nothing; one that restarted begins a new line.
      const bool present = controller.Present(nowUs / 1000);
      if (controller.restarts() != restarts) {
        restarts = controller.restarts();
        lineStart = true;
      }
      if (present) {
        if (lineStart && c == ':') ++requestLines;
        if (c == '\r') ++lineEnds;
        if (c != '\n') lineStart = c == '\r';
      }
      controller.ReceiveUs(static_cast<std::uint8_t>(c), nowUs);
      drain();
    }
    nowUs += in.ConsumeIntegralInRange<std::uint64_t>(0, 20'000'000);
    drain();
    (void)controller.Present(nowUs / 1000);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      controller.PortOpened(nowUs / 1000);
      lineStart = true;
    }
  }
  // Whatever is still on its way (a paced line) goes out too.
  if (const auto due = controller.NextByteDueUs()) nowUs = std::max(nowUs, *due) + 1'000'000'000;
  drain();

  Check(controller.scenario().registers.size() == addresses,
        "the register map keeps its addresses");
  // The longest answer to one line: an 8 KiB line and a reply of 125 registers, a prompt.
  Check(out.size() <= (lineEnds + 1) * (8192 + 600), "output is bounded by the lines sent");
  if (faults || scenario.paceAt115200) return 0;

  // No fault, no pacing: prompts and well-formed replies only, at most one a request line.
  std::size_t replies = 0;
  std::size_t pos = 0;
  while (pos < out.size()) {
    if (out.compare(pos, 3, "\r\n>") == 0) {
      pos += 3;
      continue;
    }
    const std::size_t end = out.find("\r\n", pos);
    Check(end != std::string::npos, "a reply line ends with CR LF");
    Check(WellFormedReply(out.substr(pos, end - pos)), "a reply line is well-formed");
    ++replies;
    pos = end + 2;
  }
  Check(replies <= requestLines, "at most one reply a request line");
  return 0;
}
