// The simulated controller stands in for the real one in every other test, so its console
// and its reactions are pinned down here, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "data/register_map.h"
#include "sim/simulated_controller.h"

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
  EXPECT_EQ(Exchange(c, ":010307200001D4\r\n", 0), ":010302000" "1F9\r\n");
  EXPECT_EQ(Exchange(c, "\r", 0), "\r\n>");
  // Write: the reply echoes address and quantity.
  EXPECT_EQ(Exchange(c, ":011050100002040000001475\r\n", 0), ":011050100002" "8D\r\n");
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

TEST(SimulatedReactions, RestartGoesAwayAndComesBack) {
  Scenario s;
  s.restartDownMs = 3000;
  SimulatedController c(s);
  const int generation = c.ConnectionGeneration(0);
  EXPECT_EQ(Exchange(c, ":0110057F000102270F32\r\n", 0), ":0110057F0001" "6A\r\n");
  EXPECT_EQ(Exchange(c, "\r", 1), "\r\n>");  // the console still answers right after
  EXPECT_TRUE(c.Present(99));
  EXPECT_FALSE(c.Present(100));
  EXPECT_NE(c.ConnectionGeneration(100), generation);
  EXPECT_FALSE(c.Present(3099));
  EXPECT_TRUE(c.Present(3100));
  EXPECT_EQ(c.RestartCount(), 1);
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

}  // namespace
}  // namespace quensel::sim
