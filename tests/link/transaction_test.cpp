#include <gtest/gtest.h>

#include <vector>

#include "link/controller_link.h"
#include "scripted_line.h"
#include "sim/memory_bus.h"

namespace quensel {
namespace {

using testing::FixedDeviceList;
using testing::ScriptedLine;

// A link on a line whose controller answers from a script.
class ScriptedTransaction : public ::testing::Test {
 protected:
  ScriptedTransaction() : devices(clock), line(clock), link(clock, devices, line) {
    EXPECT_TRUE(link.Open(1));
  }
  sim::VirtualClock clock;
  FixedDeviceList devices;
  ScriptedLine line;
  ControllerLink link;
};

TEST_F(ScriptedTransaction, ReadOfConditionCodeOnTheWire) {
  line.answers = {"\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
  EXPECT_EQ(line.written, "\r:010307200001D4\r\n\r");
  EXPECT_FALSE(link.FailureFlag());
}

TEST_F(ScriptedTransaction, ReadLongComposesHighWordFirst) {
  line.answers = {"\r\n>", ":01030400000014E4\r\n", "\r\n>"};
  std::uint32_t value = 0;
  EXPECT_TRUE(link.ReadLong(ReadLongRequest(0x5010), value));
  EXPECT_EQ(value, 20u);
  EXPECT_EQ(line.written, "\r:010350100002" "9A\r\n\r");
}

struct ReplyCase {
  const char* what;
  const char* reply;
  bool result;
};

class ReplyJudgement : public ScriptedTransaction, public ::testing::WithParamInterface<ReplyCase> {};

// Only bit 7 of the function code decides; nothing else of the line is checked.
TEST_P(ReplyJudgement, OnlyBit7OfTheFunctionCodeCounts) {
  line.answers = {"\r\n>", std::string(GetParam().reply) + "\r\n", "\r\n>"};
  EXPECT_EQ(link.SendRequest(WriteWordRequest(0x0500, 0x8000)), GetParam().result);
  EXPECT_EQ(line.written, "\r:01100500000102800067\r\n\r");
  EXPECT_FALSE(link.FailureFlag());  // an exception reply is no time-out
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyJudgement,
                         ::testing::Values(ReplyCase{"Echo", ":011005000001E9", true},
                                           ReplyCase{"Exception", ":0190026D", false},
                                           ReplyCase{"ReadReplyToAWrite", ":0103023201C7", true},
                                           ReplyCase{"WrongLrc", ":011005000001FF", true},
                                           ReplyCase{"WrongStation", ":071005000001E9", true}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(ScriptedTransaction, ExceptionReplyStillStoresTheValueAndTheNextTransactionRuns) {
  line.answers = {"\r\n>", ":0183027A\r\n", "\r\n>", "\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), value));
  // The value is whatever positions 7 to 10 held: meaningless, but the read must not crash.
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
}

TEST_F(ScriptedTransaction, HandshakeRepeatsUntilAPromptLedByCrLf) {
  line.answers = {"booting>", "ready>", "\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(line.written, "\r\r\r:010307200001D4\r\n\r");
}

TEST_F(ScriptedTransaction, HandshakeIsBoundedAgainstEndlessChatter) {
  line.answers = {"chatter>"};
  line.repeatLast = true;
  const auto start = clock.NowMs();
  EXPECT_FALSE(link.SendRequest(WriteWordRequest(0x0500, 0x8000)));
  EXPECT_TRUE(link.FailureFlag());
  EXPECT_EQ(line.written, std::string(ControllerLink::kMaxHandshakeRounds, '\r'));
  EXPECT_LT(clock.NowMs() - start, 100u);
}

TEST_F(ScriptedTransaction, SilentControllerFailsAfterTheBudgetAndTheFlagSticks) {
  const auto start = clock.NowMs();
  std::uint16_t value = 7;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), value));
  const auto elapsed = clock.NowMs() - start;
  EXPECT_GT(elapsed, 1000u);
  EXPECT_LE(elapsed, 1002u);
  EXPECT_TRUE(link.FailureFlag());
  EXPECT_EQ(line.written, "\r");

  // From now on nothing touches the port, and no time passes.
  line.answers = {"\r\n>", ":0103023201C7\r\n", "\r\n>"};
  const auto later = clock.NowMs();
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_FALSE(link.WriteText("\r"));
  ControllerLink::ReceiveBuffer buffer{};
  buffer[0] = 'k';
  EXPECT_FALSE(link.ReadUntil(buffer, ">"));
  EXPECT_EQ(buffer[0], 'k');
  EXPECT_EQ(line.written, "\r");
  EXPECT_EQ(clock.NowMs(), later);

  // Only Open clears it.
  link.Close();
  EXPECT_TRUE(link.Open(1));
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
}

TEST_F(ScriptedTransaction, TrailingPromptMissingFailsAfterTheValueWasStored) {
  line.answers = {"\r\n>", ":0103023201C7\r\n"};
  std::uint16_t value = 0;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
  EXPECT_TRUE(link.FailureFlag());
}

TEST_F(ScriptedTransaction, EmptyTextIsWrittenWithoutTouchingThePort) {
  EXPECT_TRUE(link.WriteText(""));
  EXPECT_EQ(line.written, "");
}

TEST_F(ScriptedTransaction, OverlongRequestIsRefusedUnsent) {
  std::vector<std::uint8_t> request(126, 0x01);
  EXPECT_FALSE(link.SendRequest(request));
  EXPECT_EQ(line.written, "");
  EXPECT_FALSE(link.FailureFlag());
  line.answers = {"\r\n>", ":011005000001E9\r\n", "\r\n>"};
  request.resize(125);
  EXPECT_TRUE(link.SendRequest(request));  // 125 bytes still fit the frame buffer
  EXPECT_EQ(line.written.size(), 1u + 2 * 125 + 5 + 1);
}

TEST_F(ScriptedTransaction, LongTextBeforeTheTerminatorNeverOverflowsAndIsStillEnded) {
  std::string noise(600, 'x');
  noise[10] = '\0';  // line noise with a NUL in it
  line.answers = {noise + "tail\r\n"};
  ASSERT_TRUE(link.WriteText("\r"));
  ControllerLink::ReceiveBuffer buffer{};
  ASSERT_TRUE(link.ReadUntil(buffer, "\r\n"));
  const std::string text(buffer.data());
  EXPECT_EQ(text.size(), 253u);  // the latest 255 characters, less the terminator
  EXPECT_EQ(text.substr(text.size() - 4), "tail");
}

TEST_F(ScriptedTransaction, WriteThatNeverCompletesFailsAfterTheBudget) {
  class StuckPort : public SerialPortOpener {
   public:
    explicit StuckPort(sim::VirtualClock& c) : clock(c) {}
    sim::VirtualClock& clock;
    OpenedPort Open(int) override {
      struct Port : SerialPort {
        sim::VirtualClock& clock;
        explicit Port(sim::VirtualClock& c) : clock(c) {}
        long Write(const std::uint8_t*, std::size_t) override {
          clock.Advance(7);
          return -1;
        }
        std::optional<std::uint8_t> ReadByte() override { return std::nullopt; }
      };
      return std::unique_ptr<SerialPort>(std::make_unique<Port>(clock));
    }
  } stuck(clock);
  ControllerLink stuckLink(clock, devices, stuck);
  ASSERT_TRUE(stuckLink.Open(1));
  const auto start = clock.NowMs();
  EXPECT_FALSE(stuckLink.WriteText("\r"));
  EXPECT_TRUE(stuckLink.FailureFlag());
  EXPECT_GT(clock.NowMs() - start, 1000u);
  EXPECT_LE(clock.NowMs() - start, 1007u);
}

// Against the simulated controller: the frames it received, byte for byte.
TEST(SimulatedTransaction, FramesAsTheControllerSawThem) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  auto& controller = bus.Attach();
  ControllerLink link(clock, bus, bus);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.PortNumber()));

  std::uint16_t word = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_EQ(word, 0x0001);
  EXPECT_TRUE(link.SendRequest(WriteWordRequest(0x0500, 0x8000)));
  EXPECT_TRUE(link.SendRequest(WriteLongRequest(0x5010, 20)));
  std::uint32_t value = 0;
  EXPECT_TRUE(link.ReadLong(ReadLongRequest(0x5010), value));
  EXPECT_EQ(value, 20u);
  EXPECT_EQ(controller.Register(0x5010), 0x0000);
  EXPECT_EQ(controller.Register(0x5011), 0x0014);

  EXPECT_EQ(controller.Requests(),
            (std::vector<std::string>{":010307200001D4", ":01100500000102800067",
                                      ":011050100002040000001475", ":0103501000029A"}));
}

TEST(SimulatedTransaction, ExceptionForARegisterTheControllerDoesNotHold) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  auto& controller = bus.Attach();
  ControllerLink link(clock, bus, bus);
  ASSERT_TRUE(link.Open(3));
  std::uint16_t word = 0;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x1234), word));
  EXPECT_FALSE(link.FailureFlag());
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  ASSERT_EQ(controller.Traffic().size(), 4u);
  EXPECT_EQ(controller.Traffic()[1].text, ":0183027A");
}

// An over-long line of noise ends in CR LF, so it is a reply: its result is whatever bit 7
// of the noise says, but it must leave the link usable for the next transaction.
TEST(SimulatedTransaction, GarbageReplyLeavesTheLinkUsable) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::Scenario scenario;
  scenario.garbageAtTransaction = 1;
  bus.Attach(scenario);
  ControllerLink link(clock, bus, bus);
  ASSERT_TRUE(link.Open(3));
  std::uint16_t word = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  link.ReadWord(ReadWordRequest(0x0720), word);
  EXPECT_FALSE(link.FailureFlag());
  word = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_EQ(word, 0x0001);
}

TEST(SimulatedTransaction, PulledPortTimesOutAndTheFlagSticks) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::Scenario scenario;
  scenario.closePortAtTransaction = 1;
  bus.Attach(scenario);
  ControllerLink link(clock, bus, bus);
  ASSERT_TRUE(link.Open(3));
  std::uint16_t word = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_TRUE(link.FailureFlag());
  const auto t = clock.NowMs();
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_EQ(clock.NowMs(), t);
}

}  // namespace
}  // namespace quensel
