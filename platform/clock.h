#pragma once

#include <cstdint>

namespace quensel {

// Monotonic millisecond time and plain sleeps of the calling thread. Every budget,
// deadline and pause of the link and the procedures goes through this, so that tests
// can run them under a virtual clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMs() = 0;
  virtual void SleepMs(std::uint64_t ms) = 0;
};

}  // namespace quensel
