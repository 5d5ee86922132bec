#pragma once

#include <mutex>

#include "platform/wall_clock.h"

namespace quensel::sim {

// A local time that stands still until a test sets another.
class SetWallClock final : public WallClock {
 public:
  explicit SetWallClock(LocalTime now = {2026, 3, 14, 9, 26, 53}) : now_(now) {}
  LocalTime Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void Set(LocalTime now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }

 private:
  std::mutex mutex_;
  LocalTime now_;
};

}  // namespace quensel::sim
