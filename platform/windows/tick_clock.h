#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace quensel::windows_platform {

// The production clock: the system's 64-bit millisecond tick count, and plain sleeps.
class TickClock : public Clock {
 public:
  std::uint64_t NowMs() override;
  void SleepMs(std::uint64_t ms) override;
};

}  // namespace quensel::windows_platform
