#pragma once

#include "platform/wall_clock.h"

namespace quensel::windows_platform {

// The system's time in the local time zone that Windows is set to, and in UTC.
class LocalWallClock final : public WallClock {
 public:
  LocalTime Now() override;
  UtcTime NowUtc() override;
};

}  // namespace quensel::windows_platform
