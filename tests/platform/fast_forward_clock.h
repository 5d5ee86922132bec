#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/linux/steady_clock.h"

namespace quensel::testing_support {

// Real time that does not idle through long waits: a sleep lasts at most `realSleepCapMs`
// for real, long enough for the kernel to unplug or plug a device in, and the rest is
// skipped (NowMs jumps over it). With a speed above 1 the clock also runs that many times
// faster than real time, for windows in which nothing on the machine is awaited; another
// thread may set the speed, once the machine has done what it was waited for.
class FastForwardClock : public Clock {
 public:
  explicit FastForwardClock(std::uint64_t realSleepCapMs) : realSleepCapMs_(realSleepCapMs) {}

  void SetSpeed(std::uint64_t speed) {
    const std::lock_guard lock(mutex_);
    // Unsigned arithmetic wraps consistently: the offset may stand for a negative one.
    offsetMs_ = NowLocked() - real_.NowMs() * speed;
    speed_ = speed;
  }

  std::uint64_t NowMs() override {
    const std::lock_guard lock(mutex_);
    return NowLocked();
  }

  void SleepMs(std::uint64_t ms) override {
    std::uint64_t realMs = 0;
    std::uint64_t end = 0;
    {
      const std::lock_guard lock(mutex_);
      realMs = std::min(realSleepCapMs_, ms / speed_);
      end = NowLocked() + ms;
    }
    real_.SleepMs(realMs);
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = NowLocked();
    if (now < end) offsetMs_ += end - now;
  }

 private:
  std::uint64_t NowLocked() { return real_.NowMs() * speed_ + offsetMs_; }

  std::mutex mutex_;
  linux_platform::SteadyClock real_;
  std::uint64_t realSleepCapMs_;
  std::uint64_t speed_ = 1;
  std::uint64_t offsetMs_ = 0;
};

}  // namespace quensel::testing_support
