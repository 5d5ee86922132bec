#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/requests.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/diagnostic_log.h"
#include "platform/serial_port.h"

namespace quensel {

// Whether a present device is an actuator controller, as discovery decides it, and the COM
// number its friendly name gives (0 when none). For faces that list controllers.
bool IsControllerDevice(const PresentDevice& device);
std::int32_t ControllerPortNumber(const PresentDevice& device);

// What CheckReplaceable found of the three model blocks. A block that was read and fails
// its checksum is the unit's own verdict; a read that failed (no answer in time, a reply
// that does not check) says nothing of the unit: the connection is at fault.
enum class ModelBlocksCheck { kHold, kChecksumFails, kReadFailed };

// The connection to the one actuator controller: discovery, the port, Modbus ASCII
// transactions at the controller's console prompt, and the controller commands built on
// them. Used by one thread at a time; never shows a message and never retries.
class ControllerLink {
 public:
  // Text of the last ReadUntil, without its terminator; at most 255 characters + NUL.
  using ReceiveBuffer = std::array<char, 256>;

  static constexpr std::uint64_t kBudgetMs = 1000;
  // A controller that keeps answering CR with text not led by CR LF gets this many rounds.
  static constexpr int kMaxHandshakeRounds = 32;

  // `log` is told why a discovery or an open failed; the caller still sees only false.
  ControllerLink(Clock& clock, DeviceList& devices, SerialPortOpener& ports, DiagnosticLog& log);
  ~ControllerLink();
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  // Discovery and port. Discover remembers the identity of the controller it found; after a
  // restart only a controller with that identity is taken back, at the rediscovery and
  // again on the port reopened after the wait.
  bool Discover();
  bool Open(std::int32_t portNumber);
  void Close();
  // Open, tried again at once until it succeeds or more than `windowMs` has passed; only
  // the last failure is told to the log.
  bool OpenWithin(std::int32_t portNumber, std::uint64_t windowMs);
  // Discover, then Open with the port number found: how every operation starts.
  bool DiscoverAndOpen() { return Discover() && Open(portNumber()); }

  bool IsOpen() const { return port_ != nullptr; }
  std::int32_t portNumber() const { return portNumber_; }
  // The port number of the last successful Open, for the log's lines.
  std::int32_t openPortNumber() const { return openPortNumber_; }
  const DeviceIdentity& controllerIdentity() const { return identity_; }
  bool failureFlag() const { return failed_; }
  // The model identity registers (0x2802, 0x2803, 0x2805, in that order) as this link last
  // read them since ForgetModelIdentity, nullopt for one it did not read: what a run's
  // record says of the unit, with no request of its own.
  const std::array<std::optional<std::uint16_t>, 3>& modelIdentityRead() const {
    return modelIdentityRead_;
  }
  void ForgetModelIdentity() { modelIdentityRead_ = {}; }
  Clock& clock() { return clock_; }
  // Where the commands and procedures built on the link say why they failed.
  DiagnosticLog& log() { return log_; }

  // Console text and transactions.
  bool WriteText(const char* text);
  // Reads until `terminator` has arrived, within kBudgetMs of the call; `buffer` then holds
  // the text before it. False (and the failure flag set) when the budget runs out, the port
  // is not open or the flag was set already.
  bool ReadUntil(ReceiveBuffer& buffer, const char* terminator);
  bool SendRequest(std::span<const std::uint8_t> request);
  bool ReadWord(const ReadRequestBytes& request, std::uint16_t& value);
  bool ReadLong(const ReadRequestBytes& request, std::uint32_t& value);

  // Controller commands and checks.
  std::uint16_t ReadConditionCode();  // 0xFFFF when the read fails
  void PulseControlBit13();
  bool PrepareRestart();
  bool RestartController();
  ModelBlocksCheck CheckReplaceable();

  // Convenience forms of the transactions for one register or one 32-bit value.
  bool ReadRegister(std::uint16_t address, std::uint16_t& value) {
    return ReadWord(ReadWordRequest(address), value);
  }
  bool ReadValue(std::uint16_t address, std::uint32_t& value) {
    return ReadLong(ReadLongRequest(address), value);
  }
  bool WriteRegister(std::uint16_t address, std::uint16_t word) {
    return SendRequest(WriteWordRequest(address, word));
  }
  bool WriteValue(std::uint16_t address, std::uint32_t value) {
    return SendRequest(WriteLongRequest(address, value));
  }

 private:
  // What ReceiveUntil read: the length of the text before the terminator, or of all the
  // text when it timed out (it may hold NULs), and whether older text was dropped to keep
  // within the buffer.
  struct Received {
    std::size_t length = 0;
    bool cut = false;
  };
  bool ReceiveUntil(ReceiveBuffer& buffer, const char* terminator, Received& received);
  // valueBytes: 0 for SendRequest, 2 for ReadWord, 4 for ReadLong.
  bool Transact(std::span<const std::uint8_t> request, std::size_t valueBytes,
                std::uint32_t& value);
  // One line to the log about a failed transaction ("Reading 0x2813 on COM1 failed: no
  // reply within 1000 ms"); gives false.
  bool Failed(std::span<const std::uint8_t> request, std::string_view reason);
  // Discover; with `required`, only a controller of that identity counts as found.
  bool DiscoverController(const DeviceIdentity* required);
  // Open, kept only when the device at the other end of the opened port is `required`;
  // another one is closed again before anything is sent to it.
  bool OpenController(std::int32_t portNumber, const DeviceIdentity& required);
  // One line to the log about a failed discovery or open; kept back while they are being
  // retried, after which only the last one is told.
  void Report(std::string text);
  // `open` (of COM `portNumber`) tried as OpenWithin describes.
  bool OpenWithin(std::int32_t portNumber, std::uint64_t windowMs,
                  const std::function<bool()>& open);
  // Runs `attempt` until it succeeds, and again while no more than `windowMs` has passed.
  bool RetryWithin(std::uint64_t windowMs, const std::function<bool()>& attempt);

  Clock& clock_;
  DeviceList& devices_;
  SerialPortOpener& ports_;
  DiagnosticLog& log_;
  bool retrying_ = false;
  std::string lastFailure_;
  std::unique_ptr<SerialPort> port_;  // null when not open
  std::int32_t portNumber_ = 0;
  std::int32_t openPortNumber_ = 0;
  DeviceIdentity identity_;  // of the controller that Discover found
  bool failed_ = false;
  std::array<std::optional<std::uint16_t>, 3> modelIdentityRead_{};
};

}  // namespace quensel
