// The two status waits and the movement time-out, under the virtual clock. The controller
// paces its bytes at the line rate, so every transaction takes a few virtual milliseconds
// as on the real line.
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

TEST(MovementTimeout, ComputedInDoubleAndTruncated) {
  const std::pair<std::uint16_t, std::uint64_t> cases[] = {
      {0, 0}, {1, 100}, {20, 2000}, {323, 32299}, {65535, 6553500}};
  for (const auto& [travel, ms] : cases) EXPECT_EQ(MovementTimeoutMs(travel), ms) << travel;
}

struct Waits : ::testing::Test {
  // Runs the home position adjustment procedure directly on an open link.
  bool Run(std::uint16_t travel, std::uint64_t step1DelayMs, std::uint64_t step2DelayMs) {
    sim::Scenario s;
    s.registers = sim::DefaultRegisters();
    s.registers[regs::kTravelValue] = travel;
    s.homeStep1DelayMs = step1DelayMs;
    s.homeStep2DelayMs = step2DelayMs;
    s.paceAt115200 = true;
    rig.Attach(s);
    rig.OpenLink();
    return RunHomeAdjustment(rig.link, rig.file, rig.op, progress, Gains{});
  }
  // Status reads after the control-word write `command`, up to the next control-word write.
  int StatusReadsAfter(const std::string& command) const {
    const auto requests = rig.controller->Requests();
    auto it = std::find(requests.begin(), requests.end(), command);
    if (it == requests.end()) return -1;
    int n = 0;
    for (++it; it != requests.end() && *it == ":010307020001F2"; ++it) ++n;
    return n;
  }
  // Virtual time at which the controller logged a request line.
  std::uint64_t TimeOf(const std::string& request) const {
    for (const auto& e : rig.controller->Traffic()) {
      if (e.kind == sim::TrafficEntry::Kind::kRequest && e.text == request) return e.timeMs;
    }
    ADD_FAILURE() << request;
    return 0;
  }

  static constexpr const char* kHome1 = ":01100500000102840063";
  static constexpr const char* kHome2 = ":01100500000102850062";
  static constexpr const char* kClosing = ":011005000001020000E7";
  Rig rig;
  Progress progress;
};

TEST_F(Waits, BitTwelveAtTheFirstReadEndsTheWaitAfterOneReadAndOnePause) {
  EXPECT_TRUE(Run(323, 0, 0));
  EXPECT_EQ(StatusReadsAfter(kHome1), 1);
  const auto gap = TimeOf(kHome2) - TimeOf(kHome1);
  EXPECT_GE(gap, 1000u);
  EXPECT_LT(gap, 1050u);
  EXPECT_EQ(progress.Value(), 109 + 1);
}

TEST_F(Waits, FourReadsInTheFirstWaitFillTheBarExactly) {
  EXPECT_TRUE(Run(323, 3000, 0));
  EXPECT_EQ(StatusReadsAfter(kHome1), 4);
  EXPECT_EQ(progress.Value(), kHomeAdjustmentRangeMax);
}

TEST_F(Waits, BitTwelveSeenInTheReadWhosePausePassesTheDeadlineFails) {
  EXPECT_FALSE(Run(323, 4000, 0));
  EXPECT_EQ(StatusReadsAfter(kHome1), 5);  // the fifth read showed the bit
  EXPECT_EQ(rig.controller->Register(regs::kStatusWord) & regs::kHomeStep1Done,
            regs::kHomeStep1Done);
  const auto requests = rig.controller->Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), kHome2), 0);
  EXPECT_EQ(rig.controller->Register(regs::kControlWord), regs::kHomeCommand1);  // kept
}

TEST_F(Waits, TravelZeroFailsAtTheFirstCheckWhateverTheStatus) {
  EXPECT_FALSE(Run(0, 0, 0));
  EXPECT_EQ(StatusReadsAfter(kHome2), 1);
  EXPECT_EQ(rig.controller->Register(regs::kStatusWord) & regs::kHomeStep2Done,
            regs::kHomeStep2Done);
  const auto requests = rig.controller->Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), kClosing), 0);
}

TEST_F(Waits, TravelOneAllowsOneHundredMillisecondsSoTheFirstPauseFails) {
  EXPECT_FALSE(Run(1, 0, 0));
  EXPECT_EQ(StatusReadsAfter(kHome2), 1);
}

TEST_F(Waits, MovementTimeoutBoundary) {
  // 50 gives 5000 ms: bit 8 seen in the fifth read, whose pause ends past the deadline.
  EXPECT_FALSE(Run(50, 0, 4000));
  EXPECT_EQ(StatusReadsAfter(kHome2), 5);
}

TEST_F(Waits, MovementJustInsideItsTimeoutSucceeds) {
  EXPECT_TRUE(Run(51, 0, 4000));  // 5100 ms
  EXPECT_EQ(StatusReadsAfter(kHome2), 5);
}

TEST_F(Waits, LongestTravelWaitsOverAnHourAndAHalf) {
  EXPECT_TRUE(Run(65535, 0, 6'500'000));
  const auto gap = TimeOf(kClosing) - TimeOf(kHome2);
  EXPECT_GT(gap, 6'500'000u);
  EXPECT_LE(gap, 6'553'500u + 1000u);
}

}  // namespace
}  // namespace quensel::testing
