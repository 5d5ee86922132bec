#include "link/traffic_log.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace quensel {

namespace {

// A Modbus ASCII line from bytes as they pass: from its ":" to the CR or LF that ends it.
// Prompts and the CRs of the handshake around it are no lines of their own.
class LineCollector {
 public:
  std::optional<std::string> Add(std::uint8_t byte) {
    if (byte == '\r' || byte == '\n') {
      std::string line = std::move(text_);
      text_.clear();
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (byte == ':') text_.clear();
    if (byte == ':' || !text_.empty()) text_ += static_cast<char>(byte);
    return std::nullopt;
  }

 private:
  std::string text_;
};

}  // namespace

std::string WhyWriteFailed(int error) {
  return error != 0 ? std::generic_category().message(error) : "a write failed";
}

class TrafficLog::Port final : public SerialPort {
 public:
  Port(TrafficLog& log, std::unique_ptr<SerialPort> inner, int number)
      : log_(log), inner_(std::move(inner)), number_(number) {}
  ~Port() override {
    inner_.reset();
    log_.Add(TrafficEvent::Kind::kEvent, "close COM" + std::to_string(number_));
  }
  long Write(const std::uint8_t* data, std::size_t size) override {
    const long written = inner_->Write(data, size);
    for (long i = 0; i < written; ++i) {
      if (auto line = sent_.Add(data[i])) log_.Add(TrafficEvent::Kind::kRequest, *line);
    }
    return written;
  }
  std::optional<std::uint8_t> ReadByte() override {
    const std::optional<std::uint8_t> byte = inner_->ReadByte();
    if (byte) {
      if (auto line = received_.Add(*byte)) log_.Add(TrafficEvent::Kind::kReply, *line);
    }
    return byte;
  }
  DeviceIdentity Identity() override { return inner_->Identity(); }

 private:
  TrafficLog& log_;
  std::unique_ptr<SerialPort> inner_;
  int number_;
  LineCollector sent_;
  LineCollector received_;
};

TrafficLog::TrafficLog(SerialPortOpener& inner, Clock& clock, std::ostream* sink)
    : inner_(inner), clock_(clock), sink_(sink), format_(clock.NowMs()) {}

TrafficLog::~TrafficLog() { Finish(); }

std::optional<std::string> TrafficLog::Finish() {
  std::lock_guard lock(mutex_);
  if (sink_ != nullptr) Write(format_.Flush());
  sink_ = nullptr;
  return sinkFailure_;
}

OpenedPort TrafficLog::Open(int portNumber) {
  OpenedPort opened = inner_.Open(portNumber);
  const std::string port = "COM" + std::to_string(portNumber);
  {
    std::lock_guard lock(mutex_);
    lastOpenFailed_ = !opened;
    lastOpenFailure_ = opened ? "" : Describe(opened.failure());
  }
  if (!opened) {
    Add(TrafficEvent::Kind::kEvent, "open " + port + " failed: " + Describe(opened.failure()));
    return opened;
  }
  Add(TrafficEvent::Kind::kEvent, "open " + port);
  return std::unique_ptr<SerialPort>(
      std::make_unique<Port>(*this, std::move(opened).Value(), portNumber));
}

bool TrafficLog::LastOpenFailed() const {
  std::lock_guard lock(mutex_);
  return lastOpenFailed_;
}

std::string TrafficLog::LastOpenFailure() const {
  std::lock_guard lock(mutex_);
  return lastOpenFailure_;
}

void TrafficLog::Add(TrafficEvent::Kind kind, std::string text) {
  const std::uint64_t nowMs = clock_.NowMs();
  std::lock_guard lock(mutex_);
  if (sink_ == nullptr) return;
  // A request the controller left unanswered shows as "no reply" once the next open or
  // close comes.
  std::vector<std::string> lines;
  if (kind == TrafficEvent::Kind::kEvent) lines = format_.Flush();
  for (auto& line : format_.Feed({{nowMs, kind, std::move(text)}}))
    lines.push_back(std::move(line));
  Write(lines);
}

void TrafficLog::Write(const std::vector<std::string>& lines) {
  if (sink_ == nullptr || sinkFailure_) return;
  errno = 0;
  for (const auto& line : lines) *sink_ << line << '\n';
  sink_->flush();
  // The reason of the write that failed (a full disk, a removed stick) is in errno now.
  if (!sink_->good()) {
    sinkFailure_ = WhyWriteFailed(errno);
  }
}

}  // namespace quensel
