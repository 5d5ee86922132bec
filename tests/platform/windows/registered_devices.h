#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quensel::testing {

// A device made present for SetupAPI by writing its key under
// HKLM\System\CurrentControlSet\Enum, as Wine lists it: hardware ids, friendly name, class
// and port name. The key goes again when the object does. Needs write access to HKLM
// (Wine's prefix gives it).
class RegisteredDevice {
 public:
  struct Properties {
    std::wstring enumeratorPath;            // below Enum, e.g. L"USB\\VID_1D7A&PID_3100"
    std::wstring instance;                  // e.g. L"5&1"
    std::vector<std::wstring> hardwareIds;  // empty: no HardwareID value
    std::wstring friendlyName;              // empty: no FriendlyName value
    std::wstring portName = L"COM5";
  };

  explicit RegisteredDevice(Properties properties);
  ~RegisteredDevice();
  RegisteredDevice(const RegisteredDevice&) = delete;
  RegisteredDevice& operator=(const RegisteredDevice&) = delete;

  bool ok() const { return ok_; }

 private:
  std::wstring deviceKey_;
  std::wstring enumeratorKey_;
  bool ok_ = false;
};

// The controller as the driver registers it: "USB\VID_1D7A&PID_3100&REV_0100", then the
// shorter form, and "USB Serial Device (COM<n>)".
RegisteredDevice::Properties ControllerDevice(const std::wstring& instance, int comNumber);

}  // namespace quensel::testing
