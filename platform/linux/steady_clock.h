#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace quensel::linux_platform {

// The production clock: milliseconds of std::chrono::steady_clock, and real sleeps.
class SteadyClock : public Clock {
 public:
  std::uint64_t NowMs() override;
  void SleepMs(std::uint64_t ms) override;
};

}  // namespace quensel::linux_platform
