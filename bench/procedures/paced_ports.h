#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/serial_port.h"
#include "protocol/serial_line.h"
#include "sim/pty_ports.h"

namespace quensel::bench {

// As the simulated controller paces its side.
inline constexpr std::uint64_t kByteTimeUs = protocol::ByteTimeUs(protocol::kBaudRate);

// What the tool did on the line, in order, as its side saw it: openings and closings of the
// port, its pauses, and each text written with how many bytes were read back before the next.
struct LineStep {
  enum class Kind { kOpen, kClose, kPause, kExchange };
  explicit LineStep(Kind k) : kind(k) {}
  Kind kind;
  std::uint64_t pauseMs = 0;  // kPause
  std::string sent;           // kExchange
  std::size_t received = 0;   // kExchange
  double inPortS = 0;         // kExchange: time in the port's calls (pacing, waiting for bytes)
};
using LineTraffic = std::vector<LineStep>;

// COM1 is the unit's current pty while its line is up (sim::PtyPorts). The simulator
// paces only its own bytes; the tool's bytes are paced here, so the controller sees a
// request's last byte no sooner than the line would deliver it. Bytes on the line are
// counted both ways, the traffic is kept so that it can be replayed without the tool, and
// the time spent in the port's calls (pacing, waiting for bytes) is summed.
class PacedPorts : public SerialPortOpener {
 public:
  explicit PacedPorts(std::function<std::string()> slavePath) : ptys(std::move(slavePath)) {}

  OpenedPort Open(int portNumber) override {
    OpenedPort port = ptys.Open(portNumber);
    if (!port) return port;
    traffic.emplace_back(LineStep::Kind::kOpen);
    return std::unique_ptr<SerialPort>(std::make_unique<PacedPort>(*this, std::move(port).Value()));
  }

  // The tool paused; pauses in a row are one.
  void Paused(std::uint64_t ms) {
    if (traffic.empty() || traffic.back().kind != LineStep::Kind::kPause) {
      traffic.emplace_back(LineStep::Kind::kPause);
    }
    traffic.back().pauseMs += ms;
  }

  sim::PtyPorts ptys;
  std::uint64_t lineBytes = 0;
  LineTraffic traffic;
  double inPortS = 0;

 private:
  class PacedPort : public SerialPort {
   public:
    PacedPort(PacedPorts& ports, std::unique_ptr<SerialPort> inner)
        : ports_(ports), inner_(std::move(inner)) {}
    ~PacedPort() override { ports_.traffic.emplace_back(LineStep::Kind::kClose); }
    PacedPort(const PacedPort&) = delete;
    PacedPort& operator=(const PacedPort&) = delete;

    long Write(const std::uint8_t* data, std::size_t size) override {
      using std::chrono::microseconds;
      const auto called = std::chrono::steady_clock::now();
      const auto start = std::max(called, lineFreeAt_);
      std::this_thread::sleep_until(start + microseconds(size * kByteTimeUs));
      const long n = inner_->Write(data, size);
      const auto sent = static_cast<std::uint64_t>(std::max(n, 0L));
      lineFreeAt_ = start + microseconds(sent * kByteTimeUs);
      ports_.lineBytes += sent;
      // A text written in pieces, with nothing read between, is one exchange.
      LineStep* exchange = Current();
      if (!exchange || exchange->received > 0) exchange = &NewExchange();
      exchange->sent.append(reinterpret_cast<const char*>(data), sent);
      const double took = Since(called);
      exchange->inPortS += took;
      ports_.inPortS += took;
      return n;
    }

    std::optional<std::uint8_t> ReadByte() override {
      const auto called = std::chrono::steady_clock::now();
      auto b = inner_->ReadByte();
      LineStep* exchange = Current();
      if (b) {
        ++ports_.lineBytes;
        if (!exchange) exchange = &NewExchange();  // a byte before anything was sent
        ++exchange->received;
      }
      const double took = Since(called);
      if (exchange) exchange->inPortS += took;
      ports_.inPortS += took;
      return b;
    }

    DeviceIdentity Identity() override { return inner_->Identity(); }

   private:
    static double Since(std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    LineStep* Current() {
      LineStep& last = ports_.traffic.back();
      return last.kind == LineStep::Kind::kExchange ? &last : nullptr;
    }
    LineStep& NewExchange() { return ports_.traffic.emplace_back(LineStep::Kind::kExchange); }

    PacedPorts& ports_;
    std::unique_ptr<SerialPort> inner_;
    std::chrono::steady_clock::time_point lineFreeAt_{};
  };
};

}  // namespace quensel::bench
