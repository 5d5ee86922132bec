#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quensel {

// Who a device is, as far as the system can tell, for taking back the very unit that was
// restarted: the unit's own name and its place on the bus, both compared. Either part is
// empty when the system cannot tell it (a unit without a serial number is known by its
// place alone). Two units with the same serial number in the same place, or two without one
// in the same place, cannot be told apart.
struct DeviceIdentity {
  // Linux: "USB serial <serial number>"; Windows: the device instance id, such as
  // "USB\VID_1D7A&PID_3100\SIM0001".
  std::string unit;
  // Linux: "USB port <port path>", such as "USB port 1-1.2"; Windows: the location path,
  // such as "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)".
  std::string place;

  bool operator==(const DeviceIdentity&) const = default;
  // For diagnostic lines: "USB serial SIM0001 at USB port 1-1", "USB port 1-1".
  std::string Describe() const {
    if (unit.empty() && place.empty()) return "no identity";
    if (unit.empty()) return place;
    if (place.empty()) return unit;
    return unit + " at " + place;
  }
};

// One present device as discovery sees it. Strings are UTF-8. A property that cannot be
// read is empty (no hardware ids, or an empty friendly name).
struct PresentDevice {
  std::vector<std::string>
      hardwareIds;           // e.g. "USB\VID_1D7A&PID_3100&REV_0100", then shorter forms
  std::string friendlyName;  // e.g. "USB Serial Device (COM1)"
  DeviceIdentity identity;   // survives the device's restart
};

// The list of every device present right now, of every class.
class DeviceList {
 public:
  virtual ~DeviceList() = default;
  // nullopt when the list cannot be taken at all.
  virtual std::optional<std::vector<PresentDevice>> PresentDevices() = 0;
};

}  // namespace quensel
