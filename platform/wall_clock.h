#pragma once

#include <chrono>

namespace quensel {

// A moment of the local calendar, to the second, as a person in front of the machine reads it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A moment as UTC reads it, to the second: what a report read elsewhere is stamped with.
using UtcTime = std::chrono::sys_seconds;

// The date and time of day: the local time names and stamps the kept copies of the data file,
// UTC stamps the verify report. Apart from Clock, whose monotonic time has no date, so that
// tests can set either alone.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime Now() = 0;
  virtual UtcTime NowUtc() = 0;
};

}  // namespace quensel
