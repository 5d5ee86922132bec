#include "platform/windows/comm_serial_port.h"

#include <windows.h>

#include <cwchar>
#include <functional>
#include <limits>
#include <string>

#include "platform/windows/setupapi_device_list.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_failure.h"

namespace quensel::windows_platform {
namespace {

constexpr DWORD kQueueBytes = 1024;

class CommSerialPort : public SerialPort {
 public:
  CommSerialPort(HANDLE handle, DeviceIdentity identity)
      : handle_(handle), identity_(std::move(identity)) {}
  ~CommSerialPort() override { CloseHandle(handle_); }
  CommSerialPort(const CommSerialPort&) = delete;
  CommSerialPort& operator=(const CommSerialPort&) = delete;

  long Write(const std::uint8_t* data, std::size_t size) override {
    const DWORD chunk = size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                                 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_, data, chunk, &written, nullptr)) return -1;
    return static_cast<long>(written);
  }

  std::optional<std::uint8_t> ReadByte() override {
    std::uint8_t byte = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, &byte, 1, &got, nullptr) || got != 1) return std::nullopt;
    return byte;
  }

  DeviceIdentity Identity() override { return identity_; }

 private:
  HANDLE handle_;
  DeviceIdentity identity_;
};

}  // namespace

void SetControllerLine(DCB& dcb) {
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

namespace {

OpenedPort OpenComDevice(const std::wstring& path,
                         const std::function<DeviceIdentity()>& identify = {}) {
  // A handle tells nothing of the device behind it: who is there is asked right before and
  // right after the open, and only an answer that held across it is kept.
  const DeviceIdentity before = identify ? identify() : DeviceIdentity{};
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailureFromLastError(GetLastError(), Resource::kPort);
  const DeviceIdentity after = identify ? identify() : DeviceIdentity{};
  auto port = std::make_unique<CommSerialPort>(handle, before == after ? before : DeviceIdentity{});
  auto refused = [] {
    return SystemFailure{FailureKind::kSettingsRefused, static_cast<int>(GetLastError())};
  };

  SetCommMask(handle, EV_RXCHAR);  // its outcome does not matter
  if (!SetupComm(handle, kQueueBytes, kQueueBytes)) return refused();
  PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

  // A read returns at once with what is waiting; with nothing waiting it returns when one
  // byte arrives, or empty after about 1 ms. Writes have no time-out: the caller's budget
  // rules them.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = 1;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(handle, &timeouts)) return refused();

  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  GetCommState(handle, &dcb);  // its outcome does not matter: the fields below are set anyway
  SetControllerLine(dcb);
  if (!SetCommState(handle, &dcb)) return refused();
  return std::unique_ptr<SerialPort>(std::move(port));
}

}  // namespace

OpenedPort CommSerialPortOpener::Open(int portNumber) {
  wchar_t path[32];
  std::swprintf(path, sizeof(path) / sizeof(path[0]), L"\\\\.\\COM%d", portNumber);
  return OpenComDevice(path, [portNumber] { return IdentityOfComPort(portNumber); });
}

}  // namespace quensel::windows_platform

namespace quensel {

OpenedPort OpenSerialDevice(const std::string& deviceName) {
  return windows_platform::OpenComDevice(windows_platform::Widen(deviceName));
}

}  // namespace quensel
