#include "ui/terminal/traffic_log.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace quensel::cli {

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

bool IsException(const std::string& reply) {
  // ":" station, then the function code: an exception reply has its top bit set.
  return reply.size() >= 5 &&
         ((reply[3] >= '8' && reply[3] <= '9') || (reply[3] >= 'A' && reply[3] <= 'F'));
}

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
    log_.Event("close COM" + std::to_string(number_));
  }
  long Write(const std::uint8_t* data, std::size_t size) override {
    const long written = inner_->Write(data, size);
    for (long i = 0; i < written; ++i) {
      const auto line = sent_.Add(data[i]);
      if (line) {
        log_.Add({log_.clock_.NowMs(), sim::TrafficEntry::Kind::kRequest, *line});
      }
    }
    return written;
  }
  std::optional<std::uint8_t> ReadByte() override {
    const std::optional<std::uint8_t> byte = inner_->ReadByte();
    if (byte) {
      const auto line = received_.Add(*byte);
      if (line) {
        log_.Add({log_.clock_.NowMs(),
                  IsException(*line) ? sim::TrafficEntry::Kind::kException
                                     : sim::TrafficEntry::Kind::kReply,
                  *line});
      }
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
    : inner_(inner), clock_(clock), sink_(sink), printer_(clock.NowMs()) {}

TrafficLog::~TrafficLog() { Finish(); }

std::optional<std::string> TrafficLog::Finish() {
  std::lock_guard lock(mutex_);
  if (sink_ != nullptr) Write(printer_.Flush());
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
    Event("open " + port + " failed: " + Describe(opened.failure()));
    return opened;
  }
  Event("open " + port);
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

void TrafficLog::Event(const std::string& text) {
  Add({clock_.NowMs(), sim::TrafficEntry::Kind::kBack, text});
}

void TrafficLog::Add(const sim::TrafficEntry& entry) {
  std::lock_guard lock(mutex_);
  if (sink_ == nullptr) return;
  // A request the controller left unanswered shows as "no reply" once the next line comes.
  std::vector<std::string> lines;
  if (entry.kind == sim::TrafficEntry::Kind::kBack) lines = printer_.Flush();
  for (auto& line : printer_.Feed({entry})) lines.push_back(std::move(line));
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

}  // namespace quensel::cli
