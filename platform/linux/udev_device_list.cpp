#include "platform/linux/udev_device_list.h"

#include <dirent.h>
#include <libudev.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/com_port_rule.h"

namespace quensel::linux_platform {

namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UniqueUdev = std::unique_ptr<T, UdevUnref>;

// A 16-bit sysfs id such as "1d7a" as four upper-case hex digits; nullopt when the
// attribute is missing or not a 16-bit hex number.
std::optional<std::string> HexId(udev_device* device, const char* attribute) {
  const char* text = udev_device_get_sysattr_value(device, attribute);
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value, 16);
  if (ec != std::errc() || end != view.data() + view.size() || view.empty() || value > 0xFFFF) {
    return std::nullopt;
  }
  char out[5];
  std::snprintf(out, sizeof out, "%04X", value);
  return std::string(out);
}

// The serial number, when the device has one, and the port path (the USB device's kernel
// name, such as "1-1.2").
DeviceIdentity IdentityOf(udev_device* usb) {
  DeviceIdentity identity;
  const char* serial = udev_device_get_sysattr_value(usb, "serial");
  if (serial != nullptr && *serial != '\0') identity.unit = std::string("USB serial ") + serial;
  const char* port = udev_device_get_sysname(usb);
  if (port != nullptr && *port != '\0') identity.place = std::string("USB port ") + port;
  return identity;
}

PresentDevice DescribeTty(udev_device* tty) {
  PresentDevice device;
  const char* sysname = udev_device_get_sysname(tty);
  device.friendlyName = sysname != nullptr ? sysname : "";

  // Owned by `tty`; not to be unreferenced.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
  if (usb == nullptr) return device;
  const auto vendor = HexId(usb, "idVendor");
  const auto product = HexId(usb, "idProduct");
  if (!vendor || !product) return device;

  const std::string shortId = "USB\\VID_" + *vendor + "&PID_" + *product;
  if (const auto revision = HexId(usb, "bcdDevice")) {
    device.hardwareIds.push_back(shortId + "&REV_" + *revision);
  }
  device.hardwareIds.push_back(shortId);

  device.identity = IdentityOf(usb);

  const char* productName = udev_device_get_sysattr_value(usb, "product");
  device.friendlyName =
      productName != nullptr && *productName != '\0' ? productName : "USB Serial Device";
  const char* node = udev_device_get_devnode(tty);
  if (node != nullptr) {
    if (const auto com = ComNumberForDevicePath(node)) {
      device.friendlyName += " (COM" + std::to_string(*com) + ")";
    }
  }
  return device;
}

constexpr const char* kTtyClass = "/sys/class/tty";

// The sysfs links of the ttys that sit on a USB device (ttyACM0, ttyUSB0, ...), from their links in
// /sys/class/tty: a USB tty's link leads through its bus ("/usb1/"). The virtual consoles,
// pseudo-terminals and built-in serial ports, most of a machine's ttys, are passed over
// without being looked at further: discovery only ever wants a USB device. Nullopt when the
// class cannot be read.
// In the order of their sysfs paths, as libudev's enumeration gives them.
std::optional<std::vector<std::string>> UsbTtyPaths() {
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(kTtyClass), ::closedir);
  if (!directory) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> found;  // link target, link
  // The stream is this call's own; readdir is safe on it.
  while (const dirent* entry = ::readdir(directory.get())) {  // NOLINT(concurrency-mt-unsafe)
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string(kTtyClass) + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string_view path(target, static_cast<std::size_t>(length));
    for (std::size_t at = path.find("/usb"); at != std::string_view::npos;
         at = path.find("/usb", at + 1)) {
      const std::size_t digit = at + 4;
      if (digit < path.size() && path[digit] >= '0' && path[digit] <= '9') {
        found.emplace_back(path, link);
        break;
      }
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (auto& [target, link] : found) paths.push_back(std::move(link));
  return paths;
}

}  // namespace

DeviceIdentity IdentityOfCharacterDevice(dev_t number) {
  UniqueUdev<udev> context(udev_new());
  if (!context) return {};
  UniqueUdev<udev_device> tty(udev_device_new_from_devnum(context.get(), 'c', number));
  if (!tty) return {};
  // Owned by `tty`; not to be unreferenced.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
  if (usb == nullptr) return {};
  return IdentityOf(usb);
}

std::optional<std::vector<PresentDevice>> UdevDeviceList::PresentDevices() {
  const auto paths = UsbTtyPaths();
  if (!paths) return std::nullopt;
  std::vector<PresentDevice> devices;
  if (paths->empty()) return devices;
  UniqueUdev<udev> context(udev_new());
  if (!context) return std::nullopt;
  for (const std::string& path : *paths) {
    // A device that vanished between the scan and now is simply not present any more.
    UniqueUdev<udev_device> tty(udev_device_new_from_syspath(context.get(), path.c_str()));
    if (!tty) continue;
    devices.push_back(DescribeTty(tty.get()));
  }
  return devices;
}

}  // namespace quensel::linux_platform
