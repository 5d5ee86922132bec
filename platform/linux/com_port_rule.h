#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quensel::linux_platform {

// How COM port numbers name serial devices on Linux. The controller is a USB CDC-ACM
// device, so its node is /dev/ttyACM<k>; the rule is
//
//   COM<n>  <->  /dev/ttyACM<n-1>      (n >= 1; COM0 and negative numbers name no port)
//
// It is stateless on purpose: the device list writes "(COM<n>)" into the friendly name and
// the port opener turns the number that discovery cut out of that name back into the
// same node, without either keeping a table. Nodes other than /dev/ttyACM<k> (k written
// without leading zeros) have no COM number.
inline constexpr std::string_view kAcmNodePrefix = "/dev/ttyACM";

std::optional<std::string> DevicePathForComNumber(int comNumber);
std::optional<int> ComNumberForDevicePath(std::string_view devicePath);

}  // namespace quensel::linux_platform
