// The link over a real pseudo-terminal against the simulated controller, in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "platform/linux/steady_clock.h"
#include "pty_fixture.h"
#include "sim/pty_ports.h"
#include "sim/pty_runner.h"

namespace quensel {
namespace {

using sim::PtyPorts;
using sim::PtyRunner;
using sim::Scenario;
using sim::SimulatedController;
using sim::TrafficEntry;
using testing_support::MillisecondsSince;

struct PtyLink {
  explicit PtyLink(Scenario scenario = {}, PtyRunner::Hooks hooks = {})
      : runner(std::move(scenario), std::move(hooks)) {}
  PtyRunner runner;
  PtyPorts ports{[this] { return runner.SlavePath(); }};
  linux_platform::SteadyClock clock;
  ControllerLink link{clock, ports, ports, DiagnosticLog::Discard()};

  void Connect() {
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(link.Discover());
    ASSERT_TRUE(link.Open(link.portNumber()));
  }
  std::vector<TrafficEntry> traffic() {
    return runner.WithController([](SimulatedController& c) { return c.traffic(); });
  }
};

TEST(PtyLink, ReadWordIsByteExactOnTheLine) {
  PtyLink t;
  t.runner.WithController([](SimulatedController& c) { c.SetRegister(0x0720, 0x3201); });
  t.Connect();
  std::uint16_t value = 0;
  ASSERT_TRUE(t.link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
  const auto traffic = t.traffic();
  ASSERT_EQ(traffic.size(), 2u);
  EXPECT_EQ(traffic[0].kind, TrafficEntry::Kind::kRequest);
  EXPECT_EQ(traffic[0].text, ":010307200001D4");
  EXPECT_EQ(traffic[1].kind, TrafficEntry::Kind::kReply);
  EXPECT_EQ(traffic[1].text, ":0103023201C7");
  EXPECT_FALSE(t.link.failureFlag());
}

TEST(PtyLink, SilentPeerFailsAfterAboutOneSecondAndTheNextTransactionAtOnce) {
  Scenario silent;
  silent.neverPrompt = true;
  PtyLink t(silent);
  t.Connect();

  std::uint16_t value = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.link.ReadWord(ReadWordRequest(regs::kConditionCode), value));
  const double firstMs = MillisecondsSince(start);
  EXPECT_GT(firstMs, 1000.0);
  EXPECT_LT(firstMs, 3000.0);  // room for a loaded machine
  EXPECT_TRUE(t.link.failureFlag());

  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.link.ReadWord(ReadWordRequest(regs::kConditionCode), value));
  EXPECT_LT(MillisecondsSince(start), 50.0);
  EXPECT_EQ(t.runner.WithController([](SimulatedController& c) { return c.requestCount(); }), 0);
}

TEST(PtyLink, PacedControllerStillAnswersWithinTheBudget) {
  Scenario paced;
  paced.paceAt115200 = true;
  PtyLink t(paced);
  t.Connect();
  std::uint32_t value = 0;
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    const std::uint32_t expected =
        t.runner.WithController([&](SimulatedController& c) { return c.Value(block.first); });
    ASSERT_TRUE(t.link.ReadValue(block.first, value));
    EXPECT_EQ(value, expected);
  }
}

// The runner's side of a restart: the open slave hangs up (end of file), the line is gone
// while the controller is away, then a new line comes up at another path.
TEST(PtyRunner, RestartHangsUpTheLineAndBringsUpANewOne) {
  Scenario scenario;
  // Long enough that the checks while it is away cannot miss it on a stalled machine.
  scenario.restartDownMs = 2000;
  PtyLink t(scenario);
  t.Connect();
  const std::string firstPath = t.runner.SlavePath();
  // A second, plain descriptor on the slave watches the hang-up.
  const int watcher = ::open(firstPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watcher, 0);

  ASSERT_TRUE(t.link.WriteRegister(regs::kControlWord, regs::kControlRestartMode));
  ASSERT_TRUE(t.link.WriteRegister(regs::kRestartCommand, regs::kRestartCommandValue));

  pollfd p{watcher, POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 2000), 0);
  EXPECT_NE(p.revents & POLLHUP, 0);
  char byte = 0;
  EXPECT_LE(::read(watcher, &byte, 1), 0);  // end of file or EIO, never data
  EXPECT_TRUE(t.runner.SlavePath().empty());
  EXPECT_FALSE(t.link.Discover());
  ::close(watcher);

  const auto start = std::chrono::steady_clock::now();
  while (t.runner.SlavePath().empty() && MillisecondsSince(start) < 6000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(t.runner.SlavePath().empty());
  t.link.Close();
  ASSERT_TRUE(t.link.Discover());
  ASSERT_TRUE(t.link.Open(t.link.portNumber()));
  std::uint16_t value = 0;
  EXPECT_TRUE(t.link.ReadRegister(regs::kConditionCode, value));
  EXPECT_EQ(t.runner.WithController([](SimulatedController& c) { return c.restarts(); }), 1);
}

// The hooks run without the runner's lock, so they may ask the runner about its line and
// its controller; with the lock held, such a hook would hang the runner.
TEST(PtyRunner, HooksMayUseTheRunner) {
  struct Seen {
    std::string given;      // the hook's argument (empty for lineDown)
    std::string slavePath;  // SlavePath() within the hook
    int restarts;           // the controller's restarts, seen within the hook
  };
  std::mutex mutex;
  std::vector<Seen> ups;
  std::vector<Seen> downs;
  PtyRunner* runner = nullptr;
  auto look = [&](const std::string& given) {
    return Seen{given, runner->SlavePath(),
                runner->WithController([](SimulatedController& c) { return c.restarts(); })};
  };
  Scenario scenario;
  scenario.restartDownMs = 200;
  PtyLink t(scenario, {.lineUp =
                           [&](const std::string& path) {
                             const Seen seen = look(path);
                             std::lock_guard lock(mutex);
                             ups.push_back(seen);
                           },
                       .lineDown =
                           [&] {
                             const Seen seen = look("");
                             std::lock_guard lock(mutex);
                             downs.push_back(seen);
                           }});
  runner = &t.runner;
  t.Connect();
  const std::string firstPath = t.runner.SlavePath();
  ASSERT_TRUE(t.link.WriteRegister(regs::kControlWord, regs::kControlRestartMode));
  ASSERT_TRUE(t.link.WriteRegister(regs::kRestartCommand, regs::kRestartCommandValue));
  const auto start = std::chrono::steady_clock::now();
  auto linesUp = [&] {
    std::lock_guard lock(mutex);
    return ups.size();
  };
  while (linesUp() < 2 && MillisecondsSince(start) < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.link.Close();

  std::lock_guard lock(mutex);
  ASSERT_EQ(ups.size(), 2u);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(ups[0].given, firstPath);
  EXPECT_EQ(ups[0].slavePath, firstPath);
  EXPECT_EQ(ups[0].restarts, 0);
  // Going down, the line is still the old one.
  EXPECT_EQ(downs[0].slavePath, firstPath);
  EXPECT_EQ(downs[0].restarts, 1);
  EXPECT_FALSE(ups[1].given.empty());
  EXPECT_EQ(ups[1].slavePath, ups[1].given);
  EXPECT_EQ(ups[1].restarts, 1);
}

}  // namespace
}  // namespace quensel
