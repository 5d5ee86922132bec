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
#include "sim/pty_ports.h"

namespace quensel::bench {

inline constexpr std::uint64_t kByteTimeUs = 87;  // 10 bits at 115200 Bd, as the simulator paces

// What went over the line, as the tool's side saw it: per opening of the port, each text
// written and how many bytes were read back before the next one.
struct Exchange {
  std::string sent;
  std::size_t received = 0;
};
using Opening = std::vector<Exchange>;
using LineTraffic = std::vector<Opening>;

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
    traffic.emplace_back();
    return std::unique_ptr<SerialPort>(std::make_unique<PacedPort>(*this, std::move(port).Value()));
  }

  sim::PtyPorts ptys;
  std::uint64_t lineBytes = 0;
  LineTraffic traffic;
  double inPortS = 0;

 private:
  class PacedPort : public SerialPort {
   public:
    PacedPort(PacedPorts& ports, std::unique_ptr<SerialPort> inner)
        : ports_(ports), opening_(ports.traffic.size() - 1), inner_(std::move(inner)) {}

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
      Opening& exchanges = ports_.traffic[opening_];
      if (exchanges.empty() || exchanges.back().received > 0) exchanges.emplace_back();
      exchanges.back().sent.append(reinterpret_cast<const char*>(data), sent);
      ports_.inPortS += Since(called);
      return n;
    }

    std::optional<std::uint8_t> ReadByte() override {
      const auto called = std::chrono::steady_clock::now();
      auto b = inner_->ReadByte();
      if (b) {
        ++ports_.lineBytes;
        Opening& exchanges = ports_.traffic[opening_];
        if (exchanges.empty()) exchanges.emplace_back();  // a byte before anything was sent
        ++exchanges.back().received;
      }
      ports_.inPortS += Since(called);
      return b;
    }

   private:
    static double Since(std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }

    PacedPorts& ports_;
    std::size_t opening_;
    std::unique_ptr<SerialPort> inner_;
    std::chrono::steady_clock::time_point lineFreeAt_{};
  };
};

}  // namespace quensel::bench
