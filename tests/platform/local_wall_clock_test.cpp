// The wall clock reads one moment two ways: as the zone that TZ names reads it, and as UTC.
#include "platform/linux/local_wall_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

namespace quensel::linux_platform {
namespace {

UtcTime AsUtc(const LocalTime& t, std::chrono::minutes utcOffset) {
  using namespace std::chrono;
  const sys_days date{year{t.year} / month{static_cast<unsigned>(t.month)} /
                      day{static_cast<unsigned>(t.day)}};
  return date + hours{t.hour} + minutes{t.minute} + seconds{t.second} - utcOffset;
}

// The environment is changed on this test's one thread; ctest runs each test in a process of
// its own, so no other thread reads it meanwhile.
TEST(LocalWallClock, UtcIsTheLocalTimeLessTheZonesOffset) {
  using namespace std::chrono_literals;
  const char* const saved = ::getenv("TZ");  // NOLINT(concurrency-mt-unsafe)
  const std::optional<std::string> before =
      saved ? std::optional(std::string(saved)) : std::nullopt;
  const struct {
    const char* tz;  // POSIX form: the offset is how far UTC is ahead of the zone
    std::chrono::minutes utcOffset;
  } cases[] = {{"UTC0", 0min}, {"QST-5:30", 5h + 30min}, {"QWT+7", -7h}};
  LocalWallClock clock;
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);  // NOLINT(concurrency-mt-unsafe)
    ::tzset();
    const UtcTime first = clock.NowUtc();
    const LocalTime local = clock.Now();
    const UtcTime last = clock.NowUtc();
    // The local reading lies between the two UTC readings.
    EXPECT_LE(first, AsUtc(local, c.utcOffset)) << c.tz;
    EXPECT_GE(last, AsUtc(local, c.utcOffset)) << c.tz;
  }
  if (before) {
    ::setenv("TZ", before->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  } else {
    ::unsetenv("TZ");  // NOLINT(concurrency-mt-unsafe)
  }
  ::tzset();
}

}  // namespace
}  // namespace quensel::linux_platform
