#pragma once

// A serial line whose far end answers from a script: each time the tool finishes a line
// (writes a CR), the next scripted answer becomes readable; a timed answer becomes readable
// once the clock has reached its time, whatever the tool writes. Lets a test state the exact
// controller bytes, including ones no sane controller sends.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/device_list.h"
#include "platform/serial_port.h"
#include "sim/virtual_clock.h"

namespace quensel::testing {

class ScriptedLine : public SerialPortOpener {
 public:
  explicit ScriptedLine(sim::VirtualClock& clock) : clock_(clock) {}

  std::deque<std::string> answers;  // released one per CR the tool writes
  std::string written;              // everything the tool wrote
  std::string pending;              // released; its first taken_ bytes are read already
  std::string read;                 // everything the tool read
  bool repeatLast = false;          // keep answering with the last answer forever
  int opens = 0;
  DeviceIdentity identity;  // of the device at the far end, as the port tells it
  // Released once the clock has reached the time (ms), before anything released later.
  std::multimap<std::uint64_t, std::string> timed;

  OpenedPort Open(int) override {
    clock_.Advance(1);  // like a real open, a try takes time: retry loops must end
    ++opens;
    return std::unique_ptr<SerialPort>(std::make_unique<Port>(*this));
  }

 private:
  class Port : public SerialPort {
   public:
    explicit Port(ScriptedLine& line) : line_(line) {}
    long Write(const std::uint8_t* data, std::size_t size) override {
      for (std::size_t i = 0; i < size; ++i) {
        line_.written.push_back(static_cast<char>(data[i]));
        if (data[i] != '\r') continue;
        line_.ReleaseTimed();  // what came before the CR is read before its answer
        if (!line_.answers.empty()) {
          line_.pending += line_.answers.front();
          if (!(line_.repeatLast && line_.answers.size() == 1)) line_.answers.pop_front();
        }
      }
      return static_cast<long>(size);
    }
    std::optional<std::uint8_t> ReadByte() override {
      line_.ReleaseTimed();
      if (line_.pending.empty()) {
        line_.clock_.Advance(1);
        return std::nullopt;
      }
      // Taken from the front in steps, so that a long answer costs no more than its length.
      const auto b = static_cast<std::uint8_t>(line_.pending[line_.taken_++]);
      if (line_.taken_ == line_.pending.size() || line_.taken_ == kCompactEvery) {
        line_.pending.erase(0, line_.taken_);
        line_.taken_ = 0;
      }
      line_.read.push_back(static_cast<char>(b));
      return b;
    }
    DeviceIdentity Identity() override { return line_.identity; }

   private:
    ScriptedLine& line_;
  };
  void ReleaseTimed() {
    while (!timed.empty() && timed.begin()->first <= clock_.NowMs()) {
      pending += timed.begin()->second;
      timed.erase(timed.begin());
    }
  }

  static constexpr std::size_t kCompactEvery = 4096;
  sim::VirtualClock& clock_;
  std::size_t taken_ = 0;
};

class FixedDeviceList : public DeviceList {
 public:
  explicit FixedDeviceList(sim::VirtualClock& clock) : clock_(clock) {}
  std::optional<std::vector<PresentDevice>> devices = std::vector<PresentDevice>{};
  std::optional<std::vector<PresentDevice>> PresentDevices() override {
    clock_.Advance(1);  // taking the list takes time: retry loops must end
    return devices;
  }

 private:
  sim::VirtualClock& clock_;
};

}  // namespace quensel::testing
