#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/traffic_format.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace quensel {

// Why a write to a stream failed, from the errno it left (0: no reason known).
std::string WhyWriteFailed(int error);

// Sits between the link and the system's ports: remembers whether the last open failed
// (and why), and with a sink writes every open, close, request, reply and time-out with
// its time stamp, one line each in the traffic format.
class TrafficLog final : public SerialPortOpener {
 public:
  // `sink` may be null: nothing is written then.
  TrafficLog(SerialPortOpener& inner, Clock& clock, std::ostream* sink);
  ~TrafficLog() override;

  OpenedPort Open(int portNumber) override;

  // Writes what is still pending (a last request's "no reply"); nothing reaches the sink
  // after it. Why the sink stopped taking lines, when it did.
  std::optional<std::string> Finish();

  bool LastOpenFailed() const;
  std::string LastOpenFailure() const;  // why, in a few words

 private:
  class Port;
  void Add(TrafficEvent::Kind kind, std::string text);
  void Write(const std::vector<std::string>& lines);  // with the mutex held

  SerialPortOpener& inner_;
  Clock& clock_;
  std::ostream* sink_;
  std::optional<std::string> sinkFailure_;
  mutable std::mutex mutex_;
  TrafficFormat format_;
  bool lastOpenFailed_ = false;
  std::string lastOpenFailure_;
};

}  // namespace quensel
