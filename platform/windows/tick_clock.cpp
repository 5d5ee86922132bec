#include "platform/windows/tick_clock.h"

#include <windows.h>

namespace quensel::windows_platform {

std::uint64_t TickClock::NowMs() { return GetTickCount64(); }

void TickClock::SleepMs(std::uint64_t ms) {
  // Sleep takes a 32-bit count, and INFINITE (0xFFFFFFFF) would never return.
  constexpr std::uint64_t kLongest = 0xFFFFFFFEu;
  while (ms > kLongest) {
    Sleep(static_cast<DWORD>(kLongest));
    ms -= kLongest;
  }
  Sleep(static_cast<DWORD>(ms));
}

}  // namespace quensel::windows_platform
