#pragma once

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

// The local date and time of day: what names and stamps the kept copies of the data file.
// Apart from Clock, whose monotonic time has no date, so that tests can set either alone.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime Now() = 0;
};

}  // namespace quensel
