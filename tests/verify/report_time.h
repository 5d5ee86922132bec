#pragma once

#include <chrono>

#include "platform/wall_clock.h"
#include "sim/set_wall_clock.h"

namespace quensel::testing {

// 2026-12-15 14:05:09 UTC: the moment of every report these tests make.
inline UtcTime ReportTime() {
  using namespace std::chrono_literals;
  return std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 14h + 5min + 9s;
}

// The wall clock at ReportTime(), read where the local time is an hour ahead of UTC: a
// report stamped with the local time would say 15:05:09.
inline void SetReportTime(sim::SetWallClock& clock) {
  clock.Set(LocalTime{2026, 12, 15, 15, 5, 9}, std::chrono::hours{1});
}

}  // namespace quensel::testing
