/*
 * Gives monotonic time as whole milliseconds since steady_clock's own epoch, so only differences
 * between readings mean anything, and sleeps the calling thread.
 */
#include "platform/linux/steady_clock.h"

#include <chrono>
#include <thread>

namespace quensel::linux_platform {

std::uint64_t SteadyClock::NowMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // duration_cast truncates, so 1999999 microseconds reads as 1999 ms.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SteadyClock::SleepMs(std::uint64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace quensel::linux_platform
