#include "platform/windows/setupapi_device_list.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <array>
#include <string>

#include "platform/windows/wide_text.h"

namespace quensel::windows_platform {
namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}, spelled out: ntddser.h does not build under
// every Windows toolchain. Under DIGCF_ALLCLASSES it does not narrow the list.
constexpr GUID kComPortInterface{
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr DWORD kPropertyBytes = 1024;
using PropertyBuffer = std::array<wchar_t, kPropertyBytes / sizeof(wchar_t)>;

// The property's UTF-16 units as the call stored them, without the terminating NULs;
// empty when it cannot be read.
std::wstring ReadProperty(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property,
                          PropertyBuffer& buffer) {
  DWORD stored = 0;
  buffer.fill(L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(list, &device, property, nullptr,
                                         reinterpret_cast<PBYTE>(buffer.data()), kPropertyBytes,
                                         &stored)) {
    return {};
  }
  std::size_t units = stored / sizeof(wchar_t);
  if (units > buffer.size()) units = buffer.size();
  std::wstring text(buffer.data(), units);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// A REG_MULTI_SZ's strings, in order; empty strings end it.
std::vector<std::string> SplitStringList(const std::wstring& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(L'\0', start);
    if (end == std::wstring::npos) end = list.size();
    if (end == start) break;
    out.push_back(Narrow(std::wstring_view(list).substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// The device instance id ("USB\VID_1D7A&PID_3100\SIM0001", or with a port-derived last
// part for a device without a serial number): it names this very device and survives its
// restart. Empty when it cannot be read.
std::string InstanceId(HDEVINFO list, SP_DEVINFO_DATA& device) {
  std::array<wchar_t, 512> id{};
  DWORD needed = 0;
  if (!SetupDiGetDeviceInstanceIdW(list, &device, id.data(), static_cast<DWORD>(id.size()),
                                   &needed)) {
    return {};
  }
  return Narrow(std::wstring_view(id.data()));
}

// The first of the device's location paths ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"):
// where on the bus it is plugged in. Empty when it cannot be read.
std::string LocationPath(HDEVINFO list, SP_DEVINFO_DATA& device, PropertyBuffer& buffer) {
  const std::vector<std::string> paths =
      SplitStringList(ReadProperty(list, device, SPDRP_LOCATION_PATHS, buffer));
  return paths.empty() ? std::string() : paths.front();
}

// Releases the device list on every path.
class UniqueDeviceInfoList {
 public:
  explicit UniqueDeviceInfoList(HDEVINFO list) : list_(list) {}
  ~UniqueDeviceInfoList() {
    if (list_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(list_);
  }
  UniqueDeviceInfoList(const UniqueDeviceInfoList&) = delete;
  UniqueDeviceInfoList& operator=(const UniqueDeviceInfoList&) = delete;
  HDEVINFO get() const { return list_; }

 private:
  HDEVINFO list_;
};

}  // namespace

std::optional<std::vector<PresentDevice>> SetupApiDeviceList::PresentDevices() {
  return ListPresentDevices();
}

std::optional<std::vector<PresentDevice>> ListPresentDevices() {
  const UniqueDeviceInfoList list(
      SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
  if (list.get() == INVALID_HANDLE_VALUE) return std::nullopt;

  std::vector<PresentDevice> devices;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  PropertyBuffer buffer{};
  for (DWORD index = 0; SetupDiEnumDeviceInfo(list.get(), index, &device); ++index) {
    PresentDevice present;
    present.hardwareIds =
        SplitStringList(ReadProperty(list.get(), device, SPDRP_HARDWAREID, buffer));
    present.friendlyName = Narrow(ReadProperty(list.get(), device, SPDRP_FRIENDLYNAME, buffer));
    present.identity = {InstanceId(list.get(), device), LocationPath(list.get(), device, buffer)};
    devices.push_back(std::move(present));
  }
  return devices;
}

DeviceIdentity IdentityOfComPort(int portNumber) {
  const auto devices = ListPresentDevices();
  if (!devices) return {};
  const std::string marker = "(COM" + std::to_string(portNumber) + ")";
  const PresentDevice* found = nullptr;
  for (const PresentDevice& device : *devices) {
    if (device.friendlyName.find(marker) == std::string::npos) continue;
    if (found != nullptr) return {};  // two devices claim the port: neither can be vouched for
    found = &device;
  }
  return found != nullptr ? found->identity : DeviceIdentity{};
}

}  // namespace quensel::windows_platform
