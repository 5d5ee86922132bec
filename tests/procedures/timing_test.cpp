// The two status waits and the movement time-out, under the virtual clock. The controller
// paces its bytes at the line rate, so every transaction takes a few virtual milliseconds
// as on the real line; only the deadline boundary runs unpaced, to land on it exactly.
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

TEST(MovementTimeout, ComputedInDoubleAndTruncated) {
  const std::pair<std::uint16_t, std::uint64_t> cases[] = {
      {0, 0}, {1, 100}, {20, 2000}, {323, 32299}, {65535, 6553500}};
  for (const auto& [travel, ms] : cases) EXPECT_EQ(MovementTimeoutMs(travel), ms) << travel;
}

constexpr const char* kHome1 = ":01100500000102840063";
constexpr const char* kHome2 = ":01100500000102850062";
constexpr const char* kClosing = ":011005000001020000E7";

// Status reads after the control-word write `command`, up to the next control-word write.
int StatusReadsAfter(const sim::SimulatedController& c, const std::string& command) {
  const auto requests = c.Requests();
  auto it = std::find(requests.begin(), requests.end(), command);
  if (it == requests.end()) return -1;
  int n = 0;
  for (++it; it != requests.end() && *it == ":010307020001F2"; ++it) ++n;
  return n;
}

// Virtual time at which the controller logged a request line.
std::uint64_t TimeOf(const sim::SimulatedController& c, const std::string& request) {
  for (const auto& e : c.traffic()) {
    if (e.kind == sim::TrafficEntry::Kind::kRequest && e.text == request) return e.timeMs;
  }
  ADD_FAILURE() << request;
  return 0;
}

// Runs the home position adjustment procedure directly on an open link.
bool RunAdjustment(Rig& rig, Progress& progress, std::uint16_t travel, std::uint64_t step1DelayMs,
                   std::uint64_t step2DelayMs, bool paced) {
  sim::Scenario s;
  s.registers = sim::DefaultRegisters();
  s.registers[regs::kTravelValue] = travel;
  s.homeStep1DelayMs = step1DelayMs;
  s.homeStep2DelayMs = step2DelayMs;
  s.paceAt115200 = paced;
  rig.Attach(s);
  rig.OpenLink();
  return RunHomeAdjustment(rig.link, rig.file, rig.op, progress, Gains{});
}

struct Waits : ::testing::Test {
  bool Run(std::uint16_t travel, std::uint64_t step1DelayMs, std::uint64_t step2DelayMs) {
    return RunAdjustment(rig, progress, travel, step1DelayMs, step2DelayMs, true);
  }
  std::uint64_t TimeOf(const std::string& request) const {
    return testing::TimeOf(*rig.controller, request);
  }

  Rig rig;
  Progress progress;
};

// Each wait by the travel value and the controller's delays: whether the adjustment gets
// through, and how many status reads the wait made.
TEST(WaitOutcome, ByTravelAndDelays) {
  struct Case {
    const char* what;
    std::uint16_t travel;
    std::uint64_t step1DelayMs;
    std::uint64_t step2DelayMs;
    bool succeeds;
    const char* wait;  // the command that starts the wait whose reads are counted
    int reads;
  };
  const Case cases[] = {
      {"bit 12 at the first read", 323, 0, 0, true, kHome1, 1},
      {"four reads in the first wait", 323, 3000, 0, true, kHome1, 4},
      {"bit 12 seen in the read whose pause passes the deadline", 323, 4000, 0, false, kHome1, 5},
      {"travel 0 fails at the first check whatever the status", 0, 0, 0, false, kHome2, 1},
      {"travel 1 allows 100 ms, so the first pause fails", 1, 0, 0, false, kHome2, 1},
      {"travel 50 (5000 ms): bit 8 in the fifth read, whose pause ends past the deadline", 50, 0,
       4000, false, kHome2, 5},
      {"travel 51 (5100 ms): the same movement just inside", 51, 0, 4000, true, kHome2, 5},
  };
  for (const Case& c : cases) {
    Rig rig;
    Progress progress;
    EXPECT_EQ(RunAdjustment(rig, progress, c.travel, c.step1DelayMs, c.step2DelayMs, true),
              c.succeeds)
        << c.what;
    EXPECT_EQ(StatusReadsAfter(*rig.controller, c.wait), c.reads) << c.what;
    if (c.succeeds) continue;
    // Each of these fails on time alone: the awaited bit shows by then.
    const std::uint16_t bit = c.wait == kHome1 ? regs::kHomeStep1Done : regs::kHomeStep2Done;
    EXPECT_EQ(rig.controller->Register(regs::kStatusWord) & bit, bit) << c.what;
    // A wait that failed sends nothing more to the control word: it keeps the command.
    const auto requests = rig.controller->Requests();
    const char* next = c.wait == kHome1 ? kHome2 : kClosing;
    EXPECT_EQ(std::count(requests.begin(), requests.end(), next), 0) << c.what;
    EXPECT_EQ(rig.controller->Register(regs::kControlWord),
              c.wait == kHome1 ? regs::kHomeCommand1 : regs::kHomeCommand2)
        << c.what;
  }
}

TEST_F(Waits, BitTwelveAtTheFirstReadEndsTheWaitAfterOneReadAndOnePause) {
  EXPECT_TRUE(Run(323, 0, 0));
  const auto gap = TimeOf(kHome2) - TimeOf(kHome1);
  EXPECT_GE(gap, 1000u);
  EXPECT_LT(gap, 1050u);
  EXPECT_EQ(progress.Value(), 109 + 1);
}

TEST_F(Waits, FourReadsInTheFirstWaitFillTheBarExactly) {
  EXPECT_TRUE(Run(323, 3000, 0));
  EXPECT_EQ(progress.Value(), kHomeAdjustmentRangeMax);
}

TEST_F(Waits, LongestTravelWaitsOverAnHourAndAHalf) {
  EXPECT_TRUE(Run(65535, 0, 6'500'000));
  const auto gap = TimeOf(kClosing) - TimeOf(kHome2);
  EXPECT_GT(gap, 6'500'000u);
  EXPECT_LE(gap, 6'553'500u + 1000u);
}

// The deadline has passed only when it is earlier than the time after the pause. Unpaced, a
// transaction takes no virtual time, so with the bit first shown by the fifth read, 4000 ms
// after the command, that read's pause ends exactly on the 5000 ms deadline: the wait
// succeeds.
TEST(WaitDeadline, PauseEndingExactlyOnTheDeadlineSucceeds) {
  struct Case {
    const char* wait;
    std::uint16_t travel;  // 50 allows 5000 ms for the movement
    std::uint64_t step1DelayMs;
    std::uint64_t step2DelayMs;
    const char* command;  // starts the wait
    const char* next;     // the request right after it
  };
  const Case cases[] = {{"first wait", 323, 4000, 0, kHome1, kHome2},
                        {"second wait", 50, 0, 4000, kHome2, kClosing}};
  for (const Case& c : cases) {
    Rig rig;
    Progress progress;
    EXPECT_TRUE(RunAdjustment(rig, progress, c.travel, c.step1DelayMs, c.step2DelayMs, false))
        << c.wait;
    EXPECT_EQ(StatusReadsAfter(*rig.controller, c.command), 5) << c.wait;
    EXPECT_EQ(TimeOf(*rig.controller, c.next) - TimeOf(*rig.controller, c.command), 5000u)
        << c.wait;
  }
}

}  // namespace
}  // namespace quensel::testing
