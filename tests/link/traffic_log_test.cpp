// The recording ports of --log, on the simulated controller.
#include "link/traffic_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "sim/memory_bus.h"
#include "tests/recording_log.h"

namespace quensel {
namespace {

// A link whose ports go through a traffic log into `sink`.
struct LoggedLink {
  explicit LoggedLink(std::ostream* sink) : bus(clock), traffic(bus, clock, sink) {}
  sim::VirtualClock clock;
  sim::MemoryBus bus;
  testing::RecordingLog log;
  TrafficLog traffic;
  ControllerLink link{clock, bus, traffic, log};
};

TEST(TrafficLog, EveryOpenTransactionTimeOutAndClose) {
  std::ostringstream out;
  LoggedLink rig(&out);
  sim::Scenario scenario;
  scenario.silentFromTransaction = 2;
  rig.bus.Attach(scenario).SetRegister(regs::kConditionCode, 0x3201);
  ASSERT_TRUE(rig.link.DiscoverAndOpen());
  std::uint16_t word = 0;
  EXPECT_TRUE(rig.link.ReadRegister(regs::kConditionCode, word));
  EXPECT_TRUE(rig.link.WriteRegister(regs::kControlWord, 0x8000));
  EXPECT_FALSE(rig.link.ReadRegister(regs::kStatusWord, word));
  rig.link.Close();
  EXPECT_FALSE(rig.traffic.Finish());
  // The link waits 1000 ms for the reply that does not come; the rest costs the bus 1 ms.
  EXPECT_EQ(out.str(),
            "       0.002  open COM3\n"
            "       0.002  read  0x0720 condition code  -> 0x3201\n"
            "       0.002  write 0x0500 control word = 0x8000  -> ok\n"
            "       0.002  read  0x0702 status word  -> no reply\n"
            "       1.003  close COM3\n");
}

// A port that does not open is told in the log and asked of the log afterwards; the next
// open that works clears it.
TEST(TrafficLog, AFailedOpenIsToldAndRemembered) {
  for (const bool written : {false, true}) {
    std::ostringstream out;
    LoggedLink rig(written ? &out : nullptr);
    rig.bus.Attach();
    rig.bus.SetHeldElsewhere(3, true);
    EXPECT_FALSE(rig.traffic.Open(3));
    EXPECT_TRUE(rig.traffic.LastOpenFailed());
    EXPECT_EQ(rig.traffic.LastOpenFailure(), "held by another program");
    rig.bus.SetHeldElsewhere(3, false);
    EXPECT_TRUE(rig.traffic.Open(3));
    EXPECT_FALSE(rig.traffic.LastOpenFailed());
    EXPECT_EQ(rig.traffic.LastOpenFailure(), "");
    rig.traffic.Finish();
    EXPECT_EQ(out.str(), written ? "       0.001  open COM3 failed: held by another program\n"
                                   "       0.002  open COM3\n"
                                   "       0.002  close COM3\n"
                                 : "");
  }
}

// A sink that takes `room` characters and then fails, as a full disk does.
class FullAfter : public std::streambuf {
 public:
  explicit FullAfter(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (taken.size() >= room_ || traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::eof();
    }
    taken += traits_type::to_char_type(c);
    return c;
  }

 private:
  std::size_t room_;
};

TEST(TrafficLog, ASinkThatStopsTakingLinesIsToldOnceAndWrittenNoMore) {
  FullAfter buffer(24);  // the first line, and not a byte more
  std::ostream sink(&buffer);
  LoggedLink rig(&sink);
  rig.bus.Attach();
  ASSERT_TRUE(rig.link.DiscoverAndOpen());
  std::uint16_t word = 0;
  EXPECT_TRUE(rig.link.ReadRegister(regs::kConditionCode, word));
  rig.link.Close();
  EXPECT_EQ(rig.traffic.Finish(), "a write failed");
  EXPECT_EQ(buffer.taken, "       0.002  open COM3\n");
  // The run goes on, and nothing is written after Finish.
  EXPECT_TRUE(rig.link.DiscoverAndOpen());
  rig.link.Close();
  EXPECT_EQ(rig.traffic.Finish(), "a write failed");
  EXPECT_EQ(buffer.taken.size(), 24u);
}

}  // namespace
}  // namespace quensel
