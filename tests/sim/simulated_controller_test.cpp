// The simulated controller stands in for the real one in every other test, so its console
// and its reactions are pinned down here, byte for byte.
#include "sim/simulated_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "data/register_map.h"

namespace quensel::sim {
namespace {

// Feeds text at a time and collects everything the controller has sent by then.
std::string Exchange(SimulatedController& c, const std::string& text, std::uint64_t nowMs) {
  for (char ch : text) c.Receive(static_cast<std::uint8_t>(ch), nowMs);
  std::string out;
  while (auto b = c.Transmit(nowMs)) out.push_back(static_cast<char>(*b));
  return out;
}

TEST(SimulatedConsole, PromptsAndOneReplyLinePerRequest) {
  SimulatedController c;
  EXPECT_EQ(Exchange(c, "\r", 0), "\r\n>");
  EXPECT_EQ(Exchange(c, ":010307200001D4\r\n", 0),
            ":010302000"
            "1F9\r\n");
  EXPECT_EQ(Exchange(c, "\r", 0), "\r\n>");
  // Write: the reply echoes address and quantity.
  EXPECT_EQ(Exchange(c, ":011050100002040000001475\r\n", 0),
            ":011050100002"
            "8D\r\n");
  EXPECT_EQ(c.Value(0x5010), 20u);
  // Bad LRC: ignored, as a bus device would.
  EXPECT_EQ(Exchange(c, ":010307200001D5\r\n", 0), "");
  // Unknown register and unknown function: exception replies.
  EXPECT_EQ(Exchange(c, ":010312340001B5\r\n", 0), ":0183027A\r\n");
  EXPECT_EQ(Exchange(c, ":010407200001D3\r\n", 0), ":0184017A\r\n");
}

TEST(SimulatedConsole, DefaultActuatorPassesTheChecksumRule) {
  for (const auto& registers : {DefaultRegisters(), NewMaintenancePartRegisters()}) {
    for (const regs::ModelBlock& block : regs::kModelBlocks) {
      std::vector<std::uint16_t> words;
      for (std::uint16_t a = block.first; a <= block.last; ++a) words.push_back(registers.at(a));
      EXPECT_TRUE(regs::BlockHolds(words)) << block.section;
    }
  }
  EXPECT_EQ(DefaultRegisters().at(0x280E), 0);
  EXPECT_EQ(NewMaintenancePartRegisters().at(0x280E), 1);
  for (std::uint16_t a : regs::kModelIdentity) {
    EXPECT_EQ(DefaultRegisters().at(a), NewMaintenancePartRegisters().at(a));
  }
}

// The new unit fitted into an actuator that is not the default one: its identity and the
// controller's parameters are that actuator's, the blocks the new unit's.
TEST(SimulatedConsole, ANewUnitFitsIntoTheActuatorItIsPutInto) {
  auto actuator = DefaultRegisters();
  actuator[0x2802] = 0x0411;
  actuator[0x2805] = 0x0009;
  actuator[regs::kMotParameter.Address(3)] = 0x7777;
  actuator[0x2830] = 0x4444;  // the old unit's MOT data
  auto fitted = actuator;
  FitNewMaintenancePart(fitted);
  for (std::uint16_t a : regs::kModelIdentity) EXPECT_EQ(fitted.at(a), actuator.at(a));
  EXPECT_EQ(fitted.at(regs::kMotParameter.Address(3)), 0x7777);
  EXPECT_EQ(fitted.at(regs::kMaintenancePart), 1);
  EXPECT_EQ(fitted.at(regs::kKeptByNewUnit),
            NewMaintenancePartRegisters().at(regs::kKeptByNewUnit));
  EXPECT_EQ(fitted.at(0x2830), NewMaintenancePartRegisters().at(0x2830));
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    std::vector<std::uint16_t> words;
    for (std::uint16_t a = block.first; a <= block.last; ++a) words.push_back(fitted.at(a));
    EXPECT_TRUE(regs::BlockHolds(words)) << block.section;
  }
  auto standard = DefaultRegisters();
  FitNewMaintenancePart(standard);
  EXPECT_EQ(standard, NewMaintenancePartRegisters());
}

TEST(SimulatedReactions, RestartGoesAwayAndComesBack) {
  Scenario s;
  s.restartDownMs = 3000;
  SimulatedController c(s);
  const int generation = c.ConnectionGeneration(0);
  EXPECT_EQ(Exchange(c, ":0110057F000102270F32\r\n", 0),
            ":0110057F0001"
            "6A\r\n");
  EXPECT_EQ(Exchange(c, "\r", 1), "\r\n>");  // the console still answers right after
  EXPECT_TRUE(c.Present(99));
  EXPECT_FALSE(c.Present(100));
  EXPECT_NE(c.ConnectionGeneration(100), generation);
  EXPECT_FALSE(c.Present(3099));
  EXPECT_TRUE(c.Present(3100));
  EXPECT_EQ(c.restarts(), 1);
}

TEST(SimulatedReactions, HomeCommandsRaiseTheirStatusBitsAfterTheirDelays) {
  Scenario s;
  s.homeStep1DelayMs = 2000;
  s.homeStep2DelayMs = 5000;
  SimulatedController c(s);
  Exchange(c, ":01100500000102840063\r\n", 0);  // 0x8400
  c.Present(1999);
  EXPECT_EQ(c.Register(0x0702) & 0x1000, 0);
  c.Present(2000);
  EXPECT_EQ(c.Register(0x0702) & 0x1000, 0x1000);
  Exchange(c, ":01100500000102850062\r\n", 2000);  // 0x8500
  c.Present(6999);
  EXPECT_EQ(c.Register(0x0702) & 0x0100, 0);
  c.Present(7000);
  EXPECT_EQ(c.Register(0x0702) & 0x0100, 0x0100);
  Exchange(c, ":011005000001020000E7\r\n", 7000);  // closing command clears both
  EXPECT_EQ(c.Register(0x0702) & 0x1100, 0);
}

TEST(SimulatedReactions, PacedLineReleasesBytesAtTheLineRate) {
  Scenario s;
  s.paceAt115200 = true;
  SimulatedController c(s);
  c.ReceiveUs('\r', 0);
  EXPECT_FALSE(c.TransmitUs(86).has_value());
  EXPECT_EQ(c.TransmitUs(87), '\r');
  EXPECT_FALSE(c.TransmitUs(173).has_value());
  EXPECT_EQ(c.TransmitUs(174), '\n');
}

TEST(SimulatedFaults, ChatterThenSilence) {
  Scenario s;
  s.chatterPrompts = 2;
  s.silentFromTransaction = 1;
  SimulatedController c(s);
  EXPECT_EQ(Exchange(c, "\r", 0), "busy>");
  EXPECT_EQ(Exchange(c, "\r", 0), "busy>");
  EXPECT_EQ(Exchange(c, "\r", 0), "\r\n>");
  EXPECT_NE(Exchange(c, ":010307200001D4\r\n", 0), "");
  EXPECT_EQ(Exchange(c, "\r", 0), "\r\n>");
  EXPECT_EQ(Exchange(c, ":010307200001D4\r\n", 0), "");
  EXPECT_EQ(Exchange(c, "\r", 0), "");
}

// A spoilt reply, byte for byte, for a read of 0x0720 (0x0001), a write to 0x0500 and a
// read the controller refuses (0x1234); only the reply to the chosen request is spoilt.
TEST(SimulatedFaults, SpoiltRepliesOnTheWire) {
  struct Case {
    ReplyFault fault;
    const char* request;
    std::string reply;
  };
  const std::string read = ":010307200001D4\r\n";
  const std::string write = ":01100500000102800067\r\n";
  const std::string refused = ":010312340001B5\r\n";
  const Case cases[] = {
      {ReplyFault::kWrongCount, read.c_str(), ":01030400000001F7\r\n"},
      {ReplyFault::kWrongCount, write.c_str(), ":011005000002E8\r\n"},
      {ReplyFault::kWrongCount, refused.c_str(), ":0183027A\r\n"},  // no count to spoil
      {ReplyFault::kWrongLrc, read.c_str(), ":0103020001FA\r\n"},
      {ReplyFault::kWrongLrc, write.c_str(), ":011005000001EA\r\n"},
      {ReplyFault::kWrongLrc, refused.c_str(), ":0183027B\r\n"},
      {ReplyFault::kWrongStation, read.c_str(), ":0203020001F8\r\n"},
      {ReplyFault::kWrongStation, write.c_str(), ":021005000001E8\r\n"},
      {ReplyFault::kWrongFunction, read.c_str(), ":0110020001EC\r\n"},
      {ReplyFault::kWrongFunction, write.c_str(), ":010305000001F6\r\n"},
      {ReplyFault::kWrongFunction, refused.c_str(), ":0190026D\r\n"},
      {ReplyFault::kLongLine, read.c_str(), std::string(8192, '0') + ":0103020001F9\r\n>"},
      {ReplyFault::kNulInside, read.c_str(),
       std::string(":010302\0"
                   "001F9\r\n",
                   15)},
      {ReplyFault::kNulInside, write.c_str(),
       std::string(":011005\0"
                   "00001E9\r\n",
                   17)},
      {ReplyFault::kNonHexInside, read.c_str(), ":010302G001F9\r\n"},
      {ReplyFault::kNonHexInside, write.c_str(), ":011005G00001E9\r\n"},
      {ReplyFault::kOtherReplyFirst, read.c_str(), ":0103021234B4\r\n:0103020001F9\r\n"},
      {ReplyFault::kOtherReplyFirst, write.c_str(), ":011005000001E9\r\n:011005000001E9\r\n"},
      {ReplyFault::kOtherReplyFirst, refused.c_str(), ":0183027A\r\n:0183027A\r\n"},
      {ReplyFault::kOtherReplyAfter, read.c_str(), ":0103020001F9\r\n:0103021234B4\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.replyFaults[1] = c.fault;
    SimulatedController controller(s);
    const std::string healthy = Exchange(controller, c.request, 0);
    EXPECT_EQ(Exchange(controller, c.request, 0), c.reply) << c.request;
    EXPECT_EQ(Exchange(controller, c.request, 0), healthy) << c.request;
  }
}

// The second line of a doubled reply comes later, and the prompt asked for meanwhile waits
// behind it, as on a console that writes its output in order.
TEST(SimulatedFaults, SecondReplyLineLaterAndThePromptBehindIt) {
  Scenario s;
  s.replyFaults[0] = ReplyFault::kOtherReplyFirst;
  s.secondReplyDelayMs = 300;
  SimulatedController c(s);
  EXPECT_EQ(Exchange(c, ":010307200001D4\r\n", 10), ":0103021234B4\r\n");
  EXPECT_EQ(Exchange(c, "\r", 20), "");
  EXPECT_EQ(Exchange(c, "", 309), "");
  EXPECT_EQ(Exchange(c, "", 310), ":0103020001F9\r\n\r\n>");
  ASSERT_EQ(c.traffic().size(), 2u);
  EXPECT_EQ(c.traffic()[1].text, "another reply line, then the reply: :0103021234B4 :0103020001F9");
}

TEST(SimulatedFaults, SpoiltRepliesAreLoggedAsFaults) {
  Scenario s;
  s.replyFaults[0] = ReplyFault::kNulInside;
  s.replyFaults[1] = ReplyFault::kLongLine;
  SimulatedController c(s);
  Exchange(c, ":010307200001D4\r\n", 0);
  Exchange(c, ":010307200001D4\r\n", 0);
  const auto& log = c.traffic();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].kind, TrafficEntry::Kind::kFault);
  EXPECT_EQ(log[1].text, "reply with a NUL inside: :010302\\x00001F9");
  EXPECT_EQ(log[3].kind, TrafficEntry::Kind::kFault);
  EXPECT_EQ(log[3].text, "reply at the end of a line of 8205 characters, then a prompt");
}

}  // namespace
}  // namespace quensel::sim
