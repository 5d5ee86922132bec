#include <gtest/gtest.h>

#include <functional>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "sim/memory_bus.h"
#include "tests/recording_log.h"

namespace quensel {
namespace {

class Commands : public ::testing::Test {
 protected:
  void Start(sim::Scenario scenario = {}) {
    controller = &bus.Attach(std::move(scenario));
    ASSERT_TRUE(link.Discover());
    ASSERT_TRUE(link.Open(link.portNumber()));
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
  EXPECT_FALSE(link.failureFlag());
  EXPECT_EQ(controller->restarts(), 1);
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
  using StandIn = sim::MemoryBus::StandIn;
  struct Case {
    const char* what;
    std::function<void(sim::MemoryBus&, sim::Scenario&)> arrange;
    std::uint64_t atLeastMs;        // the windows that must pass before it gives up
    bool opensAnotherUnit = false;  // its port opens on another unit, which is sent nothing
    const char* logged = "";        // the last line of the log ends with this
    std::function<void(sim::MemoryBus&)> beforeDiscovery = [](sim::MemoryBus&) {};
  };
  const DeviceIdentity noSerialHere{"", "USB port 1-1"};
  const DeviceIdentity noSerialThere{"", "USB port 1-2"};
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
      // The serial number alone does not tell: a cheap USB stack gives every unit the same.
      {"a unit with its serial number replaces it at another port while it is away",
       [](sim::MemoryBus& bus, sim::Scenario&) {
         StandIn standIn;
         standIn.unplugsIt = true;
         standIn.identity = DeviceIdentity{"USB serial SIM1", "USB port 1-2"};
         bus.AttachStandIn(standIn);
       },
       1000 + 10000, false,
       "last: Looking for the controller failed: the controller present (USB serial SIM1 at "
       "USB port 1-2) is not the one restarted (USB serial SIM1 at USB port 1-1)"},
      // Found again, then its tty is taken over by another unit during the wait: the port
      // opened after the wait is asked who is there, and closed again at once.
      {"a unit with its serial number takes its port during the wait",
       [](sim::MemoryBus& bus, sim::Scenario&) {
         StandIn standIn;
         standIn.when = StandIn::When::kAfterFoundAgain;
         standIn.identity = DeviceIdentity{"USB serial SIM1", "USB port 1-2"};
         bus.AttachStandIn(standIn);
       },
       3100 + 10000 + 10000, true,
       "Opening the controller's port COM3 failed for 10000 ms; last: Opening the "
       "controller's port COM3 failed: the device there (USB serial SIM1 at USB port 1-2) is "
       "not the one restarted (USB serial SIM1 at USB port 1-1)"},
      // Without a serial number the port path is all there is: back at another port, it is
      // refused (it cannot be told from another unit there), and the line names both paths.
      {"without a serial number, back at another port path",
       [&](sim::MemoryBus& bus, sim::Scenario&) {
         StandIn standIn;
         standIn.unplugsIt = true;
         standIn.comNumber = 3;
         standIn.identity = noSerialThere;
         bus.AttachStandIn(standIn);
       },
       1000 + 10000, false,
       "the controller present (USB port 1-2) is not the one restarted (USB port 1-1)",
       [&](sim::MemoryBus& bus) { bus.SetIdentity(0, noSerialHere); }},
  };
  for (const Case& c : cases) {
    sim::VirtualClock clock;
    sim::MemoryBus bus{clock};
    testing::RecordingLog log;
    ControllerLink link{clock, bus, bus, log};
    sim::Scenario scenario;
    sim::SimulatedController& controller = bus.Attach(scenario);
    c.beforeDiscovery(bus);
    ASSERT_TRUE(link.DiscoverAndOpen()) << c.what;
    c.arrange(bus, controller.scenario());
    const auto start = clock.NowMs();
    EXPECT_FALSE(link.RestartController()) << c.what;
    EXPECT_FALSE(link.IsOpen()) << c.what;
    const auto elapsed = clock.NowMs() - start;
    EXPECT_GT(elapsed, c.atLeastMs) << c.what;
    EXPECT_LE(elapsed, c.atLeastMs + 100) << c.what;
    if (!c.opensAnotherUnit) {
      EXPECT_EQ(bus.OpenCount(), 1) << c.what;
    }
    if (bus.ControllerCount() > 1) {
      EXPECT_TRUE(bus.controller(1).Requests().empty()) << c.what;
    }
    // The restarted unit got the restart command, and nothing after it.
    EXPECT_EQ(controller.Requests().back(), ":0110057F000102270F32") << c.what;
    ASSERT_FALSE(log.lines.empty()) << c.what;
    EXPECT_TRUE(log.lines.back().ends_with(c.logged)) << c.what << ": " << log.lines.back();
  }
}

// A unit without a serial number is known by its port path alone: back at the same port,
// it is taken back.
TEST_F(Commands, RestartTakesBackAUnitWithoutSerialNumberAtTheSamePort) {
  bus.Attach();
  bus.SetIdentity(0, {"", "USB port 1-1"});
  controller = &bus.controller();
  ASSERT_TRUE(link.DiscoverAndOpen());
  EXPECT_TRUE(link.RestartController());
  EXPECT_TRUE(link.IsOpen());
  std::uint16_t v = 0;
  EXPECT_TRUE(link.ReadRegister(0x0720, v));
}

TEST_F(Commands, RestartWhoseWriteFailsKeepsTheLinkOpen) {
  Start();
  controller->scenario().exceptionAtRegister = 0x057F;
  EXPECT_FALSE(link.RestartController());
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(controller->restarts(), 0);
}

TEST_F(Commands, ReplaceableWhenAllThreeBlocksHold) {
  Start();
  EXPECT_EQ(link.CheckReplaceable(), ModelBlocksCheck::kHold);
  EXPECT_EQ(controller->requestCount(), 80);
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
  int before = controller->requestCount();
  EXPECT_EQ(link.CheckReplaceable(), ModelBlocksCheck::kChecksumFails);
  EXPECT_EQ(controller->requestCount() - before, 16);  // ACT2 and MOT not read

  // 0xFFFF + 0x0002 = 0x0001 passes with checksum 1.
  setAct1({{0x2800, 0xFFFF}, {0x2801, 0x0002}, {0x280F, 0x0001}});
  EXPECT_EQ(link.CheckReplaceable(), ModelBlocksCheck::kHold);

  // A mismatch in MOT after two good blocks.
  controller->SetRegister(0x284F, static_cast<std::uint16_t>(controller->Register(0x284F) + 1));
  before = controller->requestCount();
  EXPECT_EQ(link.CheckReplaceable(), ModelBlocksCheck::kChecksumFails);
  EXPECT_EQ(controller->requestCount() - before, 80);
}

TEST_F(Commands, ReplaceableFailsOnAFailedRead) {
  sim::Scenario scenario;
  scenario.exceptionAtRegister = 0x2815;
  Start(scenario);
  EXPECT_EQ(link.CheckReplaceable(), ModelBlocksCheck::kReadFailed);
  EXPECT_EQ(controller->requestCount(), 16 + 6);
}

}  // namespace
}  // namespace quensel
