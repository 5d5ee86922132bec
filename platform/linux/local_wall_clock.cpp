#include "platform/linux/local_wall_clock.h"

#include <time.h>

namespace quensel::linux_platform {

LocalTime LocalWallClock::Now() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return LocalTime{};
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

UtcTime LocalWallClock::NowUtc() {
  // time() counts the seconds since 1970-01-01 00:00:00 UTC, as the system clock does.
  return UtcTime{std::chrono::seconds{::time(nullptr)}};
}

}  // namespace quensel::linux_platform
