#include <gtest/gtest.h>

#include <functional>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "sim/memory_bus.h"

namespace quensel {
namespace {

class Commands : public ::testing::Test {
 protected:
  void Start(sim::Scenario scenario = {}) {
    controller = &bus.Attach(std::move(scenario));
    ASSERT_TRUE(link.Discover());
    ASSERT_TRUE(link.Open(link.PortNumber()));
  }
  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  ControllerLink link{clock, bus, bus, DiagnosticLog::Discard()};
  sim::SimulatedController* controller = nullptr;
};

TEST_F(Commands, ConditionCode) {
  Start();
  for (const std::uint16_t code : {std::uint16_t{0x3200}, std::uint16_t{0x320F},
                                   std::uint16_t{0x3210}, std::uint16_t{0x0000}}) {
    controller->SetRegister(0x0720, code);
    EXPECT_EQ(link.ReadConditionCode(), code);
  }
  EXPECT_TRUE(regs::MeansNoMotorUnit(0x3200));
  EXPECT_TRUE(regs::MeansNoMotorUnit(0x320F));
  EXPECT_FALSE(regs::MeansNoMotorUnit(0x3210));
  EXPECT_FALSE(regs::MeansNoMotorUnit(0xFFFF));
}

TEST_F(Commands, ConditionCodeReadThatTimesOutGivesFfffAndTheNextFailsAtOnce) {
  sim::Scenario silent;
  silent.silentFromTransaction = 0;
  Start(silent);
  EXPECT_EQ(link.ReadConditionCode(), 0xFFFF);
  const auto t = clock.NowMs();
  EXPECT_EQ(link.ReadConditionCode(), 0xFFFF);
  EXPECT_EQ(clock.NowMs(), t);
}

TEST_F(Commands, PulseWithStatusBit13ClearOnlyReadsTheStatus) {
  Start();
  link.PulseControlBit13();
  EXPECT_EQ(controller->Requests(), std::vector<std::string>{":010307020001F2"});
}

TEST_F(Commands, PulseSetsThenClearsBit13KeepingTheOtherBits) {
  sim::Scenario scenario;
  scenario.registers = sim::DefaultRegisters();
  scenario.registers[0x0702] = 0x2000;
  scenario.registers[0x0500] = 0x8001;
  Start(scenario);
  link.PulseControlBit13();
  EXPECT_EQ(controller->Requests(),
            (std::vector<std::string>{":010307020001F2", ":010305000001F6", ":01100500000102A00146",
                                      ":01100500000102800166"}));
  EXPECT_EQ(controller->Register(0x0500), 0x8001);
}

TEST_F(Commands, PrepareRestartStopsAtAFailedFirstWrite) {
  Start();
  EXPECT_TRUE(link.PrepareRestart());
  EXPECT_EQ(controller->Requests(),
            (std::vector<std::string>{":01100500000102800067", ":0110051A0001020001CC"}));

  controller->scenario().exceptionAtRegister = 0x0500;
  EXPECT_FALSE(link.PrepareRestart());
  EXPECT_EQ(controller->Requests().size(), 3u);
}

TEST_F(Commands, RestartFindsTheControllerAgainAndReopensAfterTheWait) {
  Start();  // comes back 3 s after it went down
  const auto start = clock.NowMs();
  EXPECT_TRUE(link.RestartController());
  EXPECT_TRUE(link.IsOpen());
  EXPECT_FALSE(link.FailureFlag());
  EXPECT_EQ(controller->RestartCount(), 1);
  const auto elapsed = clock.NowMs() - start;
  // 1000 ms wait, rediscovery about 3.1 s after the command, then the 10000 ms wait.
  EXPECT_GE(elapsed, 3100u + 10000u);
  EXPECT_LE(elapsed, 3100u + 10000u + 50u);
  EXPECT_EQ(controller->Requests(),
            (std::vector<std::string>{":01100500000102800067", ":0110057F000102270F32"}));
  std::uint16_t v = 0;
  EXPECT_TRUE(link.ReadRegister(0x0720, v));  // the new connection works
}

// Every way the controller can fail to come back: the restart fails, with the link closed,
// once its windows have passed; another unit is never sent a request.
TEST(RestartFailure, EveryWayTheControllerDoesNotComeBack) {
  struct Case {
    const char* what;
    std::function<void(sim::MemoryBus&, sim::Scenario&)> arrange;
    std::uint64_t atLeastMs;  // the windows that must pass before it gives up
  };
  const Case cases[] = {
      {"never comes back",
       [](sim::MemoryBus&, sim::Scenario& s) { s.comesBackAfterRestart = false; }, 1000 + 10000},
      // Two controllers present when the first comes back: rediscovery refuses both.
      {"a second controller is present when it comes back",
       [](sim::MemoryBus& bus, sim::Scenario& s) {
         s.restartDownMs = 0;
         bus.Attach({}, 4);
       },
       1000 + 10000},
      {"its port stays held by another program",
       [](sim::MemoryBus& bus, sim::Scenario&) { bus.SetHeldElsewhere(3, true); },
       3100 + 10000 + 10000},
      // Another unit plugged in while the first is away, at another port or at the very
      // port the first had: it is never taken for the first.
      {"another unit appears at another port while it is away",
       [](sim::MemoryBus& bus, sim::Scenario& s) {
         s.comesBackAfterRestart = false;
         bus.AttachWhileAway(0, {}, 4);
       },
       1000 + 10000},
      {"another unit appears at its port while it is away",
       [](sim::MemoryBus& bus, sim::Scenario& s) {
         s.comesBackAfterRestart = false;
         bus.AttachWhileAway(0, {}, 3);
       },
       1000 + 10000},
  };
  for (const Case& c : cases) {
    sim::VirtualClock clock;
    sim::MemoryBus bus{clock};
    ControllerLink link{clock, bus, bus, DiagnosticLog::Discard()};
    sim::Scenario scenario;
    sim::SimulatedController& controller = bus.Attach(scenario);
    ASSERT_TRUE(link.DiscoverAndOpen()) << c.what;
    c.arrange(bus, controller.scenario());
    const auto start = clock.NowMs();
    EXPECT_FALSE(link.RestartController()) << c.what;
    EXPECT_FALSE(link.IsOpen()) << c.what;
    const auto elapsed = clock.NowMs() - start;
    EXPECT_GT(elapsed, c.atLeastMs) << c.what;
    EXPECT_LE(elapsed, c.atLeastMs + 100) << c.what;
    EXPECT_EQ(bus.OpenCount(), 1) << c.what;
    if (bus.ControllerCount() > 1) {
      EXPECT_TRUE(bus.controller(1).Requests().empty()) << c.what;
    }
  }
}

TEST_F(Commands, RestartWhoseWriteFailsKeepsTheLinkOpen) {
  Start();
  controller->scenario().exceptionAtRegister = 0x057F;
  EXPECT_FALSE(link.RestartController());
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(controller->RestartCount(), 0);
}

TEST_F(Commands, ReplaceableWhenAllThreeBlocksHold) {
  Start();
  EXPECT_TRUE(link.CheckReplaceable());
  EXPECT_EQ(controller->TransactionCount(), 80);
}

// Blocks: (ACT1 words) -> verdict and reads made.
TEST_F(Commands, ChecksumRuleOnTheRegisters) {
  Start();
  auto setAct1 = [&](std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> words) {
    for (std::uint16_t a = 0x2800; a <= 0x280F; ++a) controller->SetRegister(a, 0);
    for (auto [a, w] : words) controller->SetRegister(a, w);
  };
  // Words summing to 0x10000 wrap to 0: fails even with checksum 0.
  setAct1({{0x2800, 0xFFFF}, {0x2801, 0x0001}, {0x280F, 0x0000}});
  int before = controller->TransactionCount();
  EXPECT_FALSE(link.CheckReplaceable());
  EXPECT_EQ(controller->TransactionCount() - before, 16);  // ACT2 and MOT not read

  // 0xFFFF + 0x0002 = 0x0001 passes with checksum 1.
  setAct1({{0x2800, 0xFFFF}, {0x2801, 0x0002}, {0x280F, 0x0001}});
  EXPECT_TRUE(link.CheckReplaceable());

  // A mismatch in MOT after two good blocks.
  controller->SetRegister(0x284F, static_cast<std::uint16_t>(controller->Register(0x284F) + 1));
  before = controller->TransactionCount();
  EXPECT_FALSE(link.CheckReplaceable());
  EXPECT_EQ(controller->TransactionCount() - before, 80);
}

TEST_F(Commands, ReplaceableFailsOnAFailedRead) {
  sim::Scenario scenario;
  scenario.exceptionAtRegister = 0x2815;
  Start(scenario);
  EXPECT_FALSE(link.CheckReplaceable());
  EXPECT_EQ(controller->TransactionCount(), 16 + 6);
}

}  // namespace
}  // namespace quensel
