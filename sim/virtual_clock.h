#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace quensel::sim {

// Time that moves only when someone waits: a sleep advances it at once. Safe to share
// between a test's thread and a procedure's worker.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(std::uint64_t startMs = 1'000'000) : now_(startMs) {}
  std::uint64_t NowMs() override { return now_.load(); }
  void SleepMs(std::uint64_t ms) override { now_.fetch_add(ms); }
  void Advance(std::uint64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace quensel::sim
