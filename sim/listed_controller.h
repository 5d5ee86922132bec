#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_list.h"
#include "protocol/controller_usb.h"

namespace quensel::sim {

// The simulated controller's device release (bcdDevice).
inline constexpr std::uint16_t kDeviceRelease = 0x0100;

// The simulated controller as the device list shows it on Windows: hardware ids
// "USB\VID_1D7A&PID_3100&REV_0100", then "USB\VID_1D7A&PID_3100", and the friendly name
// "USB Serial Device (COM<n>)".
inline PresentDevice ListedController(int comNumber, DeviceIdentity identity = {}) {
  const std::string prefix(protocol::kHardwareIdPrefix);
  char release[16];
  std::snprintf(release, sizeof release, "&REV_%04X", unsigned{kDeviceRelease});
  return {{prefix + release, prefix},
          "USB Serial Device (COM" + std::to_string(comNumber) + ")",
          std::move(identity)};
}

}  // namespace quensel::sim
