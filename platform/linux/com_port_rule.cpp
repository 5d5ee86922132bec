/*
 * Converts between COM numbers and /dev/ttyACM node paths in both directions, keeping no state;
 * the reverse direction rejects any spelling the forward one never produces.
 */
#include "platform/linux/com_port_rule.h"

#include <charconv>
#include <limits>

namespace quensel::linux_platform {

std::optional<std::string> DevicePathForComNumber(int comNumber) {
  if (comNumber < 1) return std::nullopt;
  // COM3 gives /dev/ttyACM2.
  return std::string(kAcmNodePrefix) + std::to_string(comNumber - 1);
}

std::optional<int> ComNumberForDevicePath(std::string_view devicePath) {
  if (!devicePath.starts_with(kAcmNodePrefix)) return std::nullopt;
  const std::string_view digits = devicePath.substr(kAcmNodePrefix.size());
  // Leading zeros are refused so that each number has one spelling: /dev/ttyACM01 gives nullopt,
  // while /dev/ttyACM0 gives COM1.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // COM<index + 1> must still be a signed 32-bit number.
  if (index == std::numeric_limits<int>::max()) return std::nullopt;
  return index + 1;
}

}  // namespace quensel::linux_platform
