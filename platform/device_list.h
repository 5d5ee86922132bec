#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quensel {

// One present device as discovery sees it. Strings are UTF-8. A property that cannot be
// read is empty (no hardware ids, or an empty friendly name).
struct PresentDevice {
  std::vector<std::string>
      hardwareIds;           // e.g. "USB\VID_1D7A&PID_3100&REV_0100", then shorter forms
  std::string friendlyName;  // e.g. "USB Serial Device (COM1)"
  // Tells this very device from any other of the same kind, and survives its restart: the
  // USB serial number where the device has one, otherwise its place on the bus (the USB
  // port path; on Windows the device instance id). Empty when the system cannot tell.
  std::string identity;
};

// The list of every device present right now, of every class.
class DeviceList {
 public:
  virtual ~DeviceList() = default;
  // nullopt when the list cannot be taken at all.
  virtual std::optional<std::vector<PresentDevice>> PresentDevices() = 0;
};

}  // namespace quensel
