#include "platform/linux/udev_device_list.h"

#include <libudev.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/com_port_rule.h"

namespace quensel::linux_platform {

namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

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

}  // namespace

DeviceIdentity IdentityOfCharacterDevice(dev_t number) {
  UdevPtr<udev> context(udev_new());
  if (!context) return {};
  UdevPtr<udev_device> tty(udev_device_new_from_devnum(context.get(), 'c', number));
  if (!tty) return {};
  // Owned by `tty`; not to be unreferenced.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
  if (usb == nullptr) return {};
  return IdentityOf(usb);
}

std::optional<std::vector<PresentDevice>> UdevDeviceList::PresentDevices() {
  UdevPtr<udev> context(udev_new());
  if (!context) return std::nullopt;
  UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
  if (!enumeration) return std::nullopt;
  if (udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
      udev_enumerate_scan_devices(enumeration.get()) < 0) {
    return std::nullopt;
  }

  std::vector<PresentDevice> devices;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
    const char* syspath = udev_list_entry_get_name(entry);
    // A device that vanished between the scan and now is simply not present any more.
    UdevPtr<udev_device> tty(udev_device_new_from_syspath(context.get(), syspath));
    if (!tty) continue;
    devices.push_back(DescribeTty(tty.get()));
  }
  return devices;
}

}  // namespace quensel::linux_platform
