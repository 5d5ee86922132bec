/*
 * Makes a test serial-port device visible to SetupAPI by writing its instance key under HKLM Enum,
 * and removes it when the object is destroyed. The constructor writes the hardware ids, friendly
 * name, Ports class and GUID, and PortName under Device Parameters; ok() is true only if every
 * write succeeded. UniqueKey closes each key it opened when it leaves scope.
 */
#include "tests/platform/windows/registered_devices.h"

#include <utility>

namespace quensel::testing {
namespace {

const std::wstring kEnumRoot = L"System\\CurrentControlSet\\Enum\\";
// The class of serial and parallel ports.
const std::wstring kPortsClassGuid = L"{4d36e978-e325-11ce-bfc1-08002be10318}";

// For REG_MULTI_SZ each id already ends in NUL, so the extra unit adds the list's final second
// NUL: ids "A","B" give "A\0B\0", (4+1)*2 = 10 bytes.
bool SetString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& data) {
  // Registry strings are stored with their terminating NUL (a string list with two).
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes) ==
         ERROR_SUCCESS;
}

class UniqueKey {
 public:
  // Creates the key or opens it if it exists; on failure key_ stays null and nothing is closed.
  UniqueKey(HKEY parent, const std::wstring& path) {
    ok_ = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                          nullptr) == ERROR_SUCCESS;
  }
  ~UniqueKey() {
    if (ok_) RegCloseKey(key_);
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  bool ok() const { return ok_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool ok_ = false;
};

}  // namespace

RegisteredDevice::RegisteredDevice(Properties p)
    : deviceKey_(kEnumRoot + p.enumeratorPath + L"\\" + p.instance),
      enumeratorKey_(kEnumRoot + p.enumeratorPath) {
  const UniqueKey device(HKEY_LOCAL_MACHINE, deviceKey_);
  if (!device.ok()) return;
  // Each write runs only while all earlier ones succeeded, so the first failure skips the rest.
  bool ok = true;
  if (!p.hardwareIds.empty()) {
    std::wstring list;
    for (const std::wstring& id : p.hardwareIds) list += id + L'\0';
    ok = ok && SetString(device.get(), L"HardwareID", REG_MULTI_SZ, list);
  }
  if (!p.friendlyName.empty())
    ok = ok && SetString(device.get(), L"FriendlyName", REG_SZ, p.friendlyName);
  ok = ok && SetString(device.get(), L"ClassGUID", REG_SZ, kPortsClassGuid);
  ok = ok && SetString(device.get(), L"Class", REG_SZ, L"Ports");
  const UniqueKey parameters(device.get(), L"Device Parameters");
  ok = ok && parameters.ok() && SetString(parameters.get(), L"PortName", REG_SZ, p.portName);
  ok_ = ok;
}

RegisteredDevice::~RegisteredDevice() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, deviceKey_.c_str());
  // The enumerator's key goes too once no instance is left under it.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, enumeratorKey_.c_str());
}

RegisteredDevice::Properties ControllerDevice(const std::wstring& instance, int comNumber) {
  const std::wstring com = L"COM" + std::to_wstring(comNumber);
  return {L"USB\\VID_1D7A&PID_3100",
          instance,
          {L"USB\\VID_1D7A&PID_3100&REV_0100", L"USB\\VID_1D7A&PID_3100"},
          L"USB Serial Device (" + com + L")",
          com};
}

}  // namespace quensel::testing
