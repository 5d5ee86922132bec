/*
 * Reads the Windows clock as local calendar fields, and as UTC turned into a std::chrono time
 * point.
 */
#include "platform/windows/local_wall_clock.h"

#include <windows.h>

namespace quensel::windows_platform {

LocalTime LocalWallClock::Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return LocalTime{local.wYear, local.wMonth,  local.wDay,
                   local.wHour, local.wMinute, local.wSecond};
}

UtcTime LocalWallClock::NowUtc() {
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  using namespace std::chrono;
  const sys_days date{year{utc.wYear} / month{utc.wMonth} / utc.wDay};
  // wMilliseconds is left out, so the UTC time has whole seconds.
  return date + hours{utc.wHour} + minutes{utc.wMinute} + seconds{utc.wSecond};
}

}  // namespace quensel::windows_platform
