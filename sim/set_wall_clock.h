#pragma once

#include <chrono>
#include <mutex>

#include "platform/wall_clock.h"

namespace quensel::sim {

// A local time that stands still until a test sets another, in a zone `utcOffset` ahead of
// UTC (UTC itself unless told).
class SetWallClock final : public WallClock {
 public:
  explicit SetWallClock(LocalTime now = {2026, 3, 14, 9, 26, 53},
                        std::chrono::minutes utcOffset = {})
      : now_(now), utcOffset_(utcOffset) {}
  LocalTime Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  UtcTime NowUtc() override {
    using namespace std::chrono;
    std::lock_guard lock(mutex_);
    const sys_days date{year{now_.year} / month{static_cast<unsigned>(now_.month)} /
                        day{static_cast<unsigned>(now_.day)}};
    return date + hours{now_.hour} + minutes{now_.minute} + seconds{now_.second} - utcOffset_;
  }
  void Set(LocalTime now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }
  void Set(LocalTime now, std::chrono::minutes utcOffset) {
    std::lock_guard lock(mutex_);
    now_ = now;
    utcOffset_ = utcOffset;
  }

 private:
  std::mutex mutex_;
  LocalTime now_;
  std::chrono::minutes utcOffset_;
};

}  // namespace quensel::sim
