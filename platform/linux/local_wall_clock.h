#pragma once

#include "platform/wall_clock.h"

namespace quensel::linux_platform {

// The system's time in the local time zone (TZ, /etc/localtime), and in UTC.
class LocalWallClock final : public WallClock {
 public:
  LocalTime Now() override;
  UtcTime NowUtc() override;
};

}  // namespace quensel::linux_platform
