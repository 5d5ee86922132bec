#include "platform/windows/local_wall_clock.h"

#include <windows.h>

namespace quensel::windows_platform {

LocalTime LocalWallClock::Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return LocalTime{local.wYear, local.wMonth,  local.wDay,
                   local.wHour, local.wMinute, local.wSecond};
}

}  // namespace quensel::windows_platform
