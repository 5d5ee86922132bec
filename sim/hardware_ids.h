#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/controller_usb.h"

namespace quensel::sim {

// The simulated controller's device release (bcdDevice).
inline constexpr std::uint16_t kDeviceRelease = 0x0100;

// Its hardware ids as Windows lists them, most specific first:
// "USB\VID_1D7A&PID_3100&REV_0100", then "USB\VID_1D7A&PID_3100".
inline std::vector<std::string> HardwareIds() {
  const std::string prefix(protocol::kHardwareIdPrefix);
  char release[16];
  std::snprintf(release, sizeof release, "&REV_%04X", unsigned{kDeviceRelease});
  return {prefix + release, prefix};
}

}  // namespace quensel::sim
