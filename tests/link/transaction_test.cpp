#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "scripted_line.h"
#include "sim/memory_bus.h"
#include "tests/recording_log.h"

namespace quensel {
namespace {

using testing::FixedDeviceList;
using testing::RecordingLog;
using testing::ScriptedLine;

// A link on a line whose controller answers from a script.
class ScriptedTransaction : public ::testing::Test {
 protected:
  ScriptedTransaction() : devices(clock), line(clock), link(clock, devices, line, log) {
    EXPECT_TRUE(link.Open(1));
  }
  sim::VirtualClock clock;
  FixedDeviceList devices;
  ScriptedLine line;
  RecordingLog log;
  ControllerLink link;
};

TEST_F(ScriptedTransaction, ReadOfConditionCodeOnTheWire) {
  line.answers = {"\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
  EXPECT_EQ(line.written, "\r:010307200001D4\r\n\r");
  EXPECT_FALSE(link.failureFlag());
}

TEST_F(ScriptedTransaction, ReadLongComposesHighWordFirst) {
  line.answers = {"\r\n>", ":01030400000014E4\r\n", "\r\n>"};
  std::uint32_t value = 0;
  EXPECT_TRUE(link.ReadLong(ReadLongRequest(0x5010), value));
  EXPECT_EQ(value, 20u);
  EXPECT_EQ(line.written,
            "\r:010350100002"
            "9A\r\n\r");
}

// The four transactions the tool runs.
enum class Op { kReadWord, kReadLong, kWriteWord, kWriteLong };

// Each transaction's name, its frame as the controller receives it, and what its log line
// says it was doing; in the order of Op.
struct OpFacts {
  const char* name;
  const char* frame;
  const char* doing;
};
constexpr OpFacts kOpFacts[] = {
    {"ReadWord", ":010307200001D4\r\n", "Reading 0x0720"},
    {"ReadLong", ":0103501000029A\r\n", "Reading 2 registers from 0x5010"},
    {"WriteWord", ":01100500000102800067\r\n", "Writing 0x0500"},
    {"WriteLong", ":011050100002040000001475\r\n", "Writing 2 registers from 0x5010"},
};

const OpFacts& FactsOf(Op op) { return kOpFacts[static_cast<int>(op)]; }
std::string FrameOf(Op op) { return FactsOf(op).frame; }
void PrintTo(Op op, std::ostream* out) { *out << FactsOf(op).name; }

// Reads go into `value`; a word read leaves its upper half alone.
bool RunOp(ControllerLink& link, Op op, std::uint32_t& value) {
  switch (op) {
    case Op::kReadWord: {
      auto word = static_cast<std::uint16_t>(value);
      const bool ok = link.ReadWord(ReadWordRequest(0x0720), word);
      value = (value & 0xFFFF0000u) | word;
      return ok;
    }
    case Op::kReadLong:
      return link.ReadLong(ReadLongRequest(0x5010), value);
    case Op::kWriteWord:
      return link.SendRequest(WriteWordRequest(0x0500, 0x8000));
    case Op::kWriteLong:
      return link.SendRequest(WriteLongRequest(0x5010, 20));
  }
  return false;
}

constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

struct WellFormedCase {
  const char* what;
  Op op;
  const char* reply;
  bool result;
  std::uint32_t value;
};

class WellFormedReply : public ScriptedTransaction,
                        public ::testing::WithParamInterface<WellFormedCase> {};

// An answer gives its value; an exception reply gives 0 after the trailing prompt exchange,
// uses none of the line and is no time-out.
TEST_P(WellFormedReply, AnswersAndExceptionsAreTakenAsSuch) {
  const WellFormedCase& c = GetParam();
  line.answers = {"\r\n>", std::string(c.reply) + "\r\n", "\r\n>"};
  std::uint32_t value = kUntouched;
  EXPECT_EQ(RunOp(link, c.op, value), c.result);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(line.written, "\r" + FrameOf(c.op) + "\r");
  EXPECT_FALSE(link.failureFlag());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WellFormedReply,
    ::testing::Values(
        WellFormedCase{"ReadWord", Op::kReadWord, ":0103023201C7", true, 0xA5A53201},
        WellFormedCase{"ReadWordException", Op::kReadWord, ":0183027A", false, kUntouched},
        WellFormedCase{"ReadLong", Op::kReadLong, ":01030400000014E4", true, 20},
        WellFormedCase{"ReadLongException", Op::kReadLong, ":0183027A", false, kUntouched},
        WellFormedCase{"WriteWordEcho", Op::kWriteWord, ":011005000001E9", true, kUntouched},
        WellFormedCase{"WriteWordException", Op::kWriteWord, ":0190026D", false, kUntouched},
        WellFormedCase{"WriteLongEcho", Op::kWriteLong, ":0110501000028D", true, kUntouched},
        WellFormedCase{"WriteLongException", Op::kWriteLong, ":0190046B", false, kUntouched}),
    [](const auto& test) { return std::string(test.param.what); });

struct MalformedCase {
  const char* what;
  Op op;
  std::string reply;   // without its CR LF; may hold NULs
  const char* reason;  // as the log line gives it
};

// The start of each transaction's log line when it fails.
std::string ContextOf(Op op, int port = 1) {
  return std::string(FactsOf(op).doing) + " on COM" + std::to_string(port) + " failed: ";
}

class MalformedReply : public ScriptedTransaction,
                       public ::testing::WithParamInterface<MalformedCase> {};

// A line that is not a well-formed answer to the request sent fails the transaction as a
// time-out does: at once, with the failure flag set, no trailing CR, the value untouched,
// and nothing more sent until the link is opened again.
TEST_P(MalformedReply, FailsAsATimeOutAndNoneOfItsBytesIsUsed) {
  const MalformedCase& c = GetParam();
  line.answers = {"\r\n>", c.reply + "\r\n", "\r\n>"};
  std::uint32_t value = kUntouched;
  const auto start = clock.NowMs();
  EXPECT_FALSE(RunOp(link, c.op, value));
  EXPECT_TRUE(link.failureFlag());
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(line.written, "\r" + FrameOf(c.op));
  EXPECT_LE(clock.NowMs() - start, 2u);

  EXPECT_EQ(log.lines, std::vector<std::string>{ContextOf(c.op) + c.reason});

  // Refused at once: nothing sent, and nothing more told.
  EXPECT_FALSE(RunOp(link, Op::kReadWord, value));
  EXPECT_EQ(line.written, "\r" + FrameOf(c.op));
  EXPECT_EQ(log.lines.size(), 1u);
}

std::string WithNul(const char* text, std::size_t length) { return std::string(text, length); }

INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedReply,
    ::testing::Values(
        // Reads of one register (0x0720); the answer would be ":0103023201C7".
        MalformedCase{"TwoRegistersForOne", Op::kReadWord, ":01030412340000B2",
                      "the reply was for 2 registers, 1 asked"},
        MalformedCase{"NoRegisterData", Op::kReadWord, ":010300FC",
                      "the reply was for 0 registers, 1 asked"},
        MalformedCase{"MoreDataThanTheByteCount", Op::kReadWord, ":01030232010000C7",
                      "the reply carried 4 data bytes, its byte count 2"},
        MalformedCase{"EchoOfTheRequest", Op::kReadWord, ":010307200001D4",
                      "the reply's byte count was 7, 2 asked"},
        MalformedCase{"ReadWrongLrc", Op::kReadWord, ":0103023201C8", "the reply's LRC was wrong"},
        MalformedCase{"ReadWrongStation", Op::kReadWord, ":0203023201C6",
                      "the reply was from station 2"},
        MalformedCase{"AnotherReadFunction", Op::kReadWord, ":0104023201C6",
                      "the reply was for function 0x04, 0x03 sent"},
        MalformedCase{"WriteFunctionToARead", Op::kReadWord, ":0110023201BA",
                      "the reply was for function 0x10, 0x03 sent"},
        MalformedCase{"LowerCaseHex", Op::kReadWord, ":0103023201c7",
                      "the reply line held \"c\" where a hex digit belongs"},
        MalformedCase{"NonHexCharacter", Op::kReadWord, ":01030232G1C7",
                      "the reply line held \"G\" where a hex digit belongs"},
        MalformedCase{"NulInTheData", Op::kReadWord,
                      WithNul(":01030232\0"
                              "1C7",
                              13),
                      "the reply line held \\x00 where a hex digit belongs"},
        MalformedCase{"NulAfterAGoodReply", Op::kReadWord, WithNul(":0103023201C7\0", 14),
                      "the reply line held \\x00 where a hex digit belongs"},
        MalformedCase{"NoColon", Op::kReadWord, "0103023201C7",
                      "the reply line began with \"0\", not \":\""},
        MalformedCase{"BlankBeforeTheColon", Op::kReadWord, " :0103023201C7",
                      "the reply line began with \" \", not \":\""},
        MalformedCase{"BlankAfterTheLrc", Op::kReadWord, ":0103023201C7 ",
                      "the reply line held \" \" where a hex digit belongs"},
        MalformedCase{"ReplyTwice", Op::kReadWord, ":0103023201C7:0103023201C7",
                      "the reply line held \":\" where a hex digit belongs"},
        MalformedCase{"OddLength", Op::kReadWord, ":0103023201C",
                      "the reply line had 11 hex digits"},
        MalformedCase{"Empty", Op::kReadWord, "", "the reply line was empty"},
        MalformedCase{"JustTheColon", Op::kReadWord, ":", "the reply line had 0 hex digits"},
        MalformedCase{"ExceptionOfAnotherFunction", Op::kReadWord, ":0184017A",
                      "the reply was for function 0x84, 0x03 sent"},
        MalformedCase{"ExceptionWrongLrc", Op::kReadWord, ":0183027B", "the reply's LRC was wrong"},
        MalformedCase{"ExceptionWrongStation", Op::kReadWord, ":02830279",
                      "the reply was from station 2"},
        MalformedCase{"ExceptionTooLong", Op::kReadWord, ":018302007A",
                      "the exception reply carried more than its code"},
        MalformedCase{"LongLineOfDigits", Op::kReadWord, ":" + std::string(4000, '0'),
                      "the reply line was longer than 255 characters"},
        // Only the latest 255 characters are kept: the tail alone looks like an answer.
        MalformedCase{"LongLineEndingInAnAnswer", Op::kReadWord,
                      std::string(4000, '0') + ":0103023201C7",
                      "the reply line was longer than 255 characters"},
        // Reads of two registers (0x5010); the answer would be ":01030400000014E4".
        MalformedCase{"OneRegisterForTwo", Op::kReadLong, ":0103020000FA",
                      "the reply was for 1 register, 2 asked"},
        MalformedCase{"ThreeRegistersForTwo", Op::kReadLong, ":010306000000140000E2",
                      "the reply was for 3 registers, 2 asked"},
        MalformedCase{"ByteCountOfOneRegister", Op::kReadLong, ":01030200000014E6",
                      "the reply was for 1 register, 2 asked"},
        // Writes of one register (0x0500); the answer would be ":011005000001E9".
        MalformedCase{"ReadReplyToAWrite", Op::kWriteWord, ":0103023201C7",
                      "the reply was for function 0x03, 0x10 sent"},
        MalformedCase{"ReadFunctionWithTheEcho", Op::kWriteWord, ":010305000001F6",
                      "the reply was for function 0x03, 0x10 sent"},
        MalformedCase{"EchoOfAnotherAddress", Op::kWriteWord, ":011005010001E8",
                      "the reply echoed register 0x0501, 0x0500 written"},
        MalformedCase{"EchoOfAnotherQuantity", Op::kWriteWord, ":011005000002E8",
                      "the reply was for 2 registers, 1 asked"},
        MalformedCase{"EchoWithTheData", Op::kWriteWord, ":01100500000102800067",
                      "the write reply was 10 bytes long, not 7"},
        MalformedCase{"WriteWrongLrc", Op::kWriteWord, ":011005000001FF",
                      "the reply's LRC was wrong"},
        MalformedCase{"WriteWrongStation", Op::kWriteWord, ":071005000001E3",
                      "the reply was from station 7"},
        MalformedCase{"ReadExceptionToAWrite", Op::kWriteWord, ":0183027A",
                      "the reply was for function 0x83, 0x10 sent"},
        // Writes of two registers (0x5010); the answer would be ":0110501000028D".
        MalformedCase{"EchoOfOneRegister", Op::kWriteLong, ":0110501000018E",
                      "the reply was for 1 register, 2 asked"},
        MalformedCase{"EchoOfAnotherWrite", Op::kWriteLong, ":011005000001E9",
                      "the reply echoed register 0x0500, 0x5010 written"}),
    [](const auto& test) { return std::string(test.param.what); });

// Between the reply line and the trailing prompt the controller sends only its line end.
// Anything else there means the reply may belong to another request: the transaction fails
// as a time-out does once the trailing prompt has come, and neither line's value is used.
struct OutOfStepCase {
  const char* what;
  Op op;
  std::string reply;    // what the controller sends for the request
  std::string trailer;  // what it sends for the trailing CR; may hold NULs
  const char* reason;
};

class OutOfStepReply : public ScriptedTransaction,
                       public ::testing::WithParamInterface<OutOfStepCase> {};

TEST_P(OutOfStepReply, FailsAsATimeOutAndNoValueIsTaken) {
  const OutOfStepCase& c = GetParam();
  line.answers = {"\r\n>", c.reply, c.trailer};
  std::uint32_t value = kUntouched;
  EXPECT_FALSE(RunOp(link, c.op, value));
  EXPECT_TRUE(link.failureFlag());
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(line.written, "\r" + FrameOf(c.op) + "\r");
  EXPECT_EQ(log.lines, std::vector<std::string>{ContextOf(c.op) + c.reason});

  EXPECT_FALSE(RunOp(link, Op::kReadWord, value));
  EXPECT_EQ(line.written, "\r" + FrameOf(c.op) + "\r");
  EXPECT_EQ(log.lines.size(), 1u);
}

constexpr const char* kAnotherLine = "another reply line came before the prompt";
constexpr const char* kOtherText = "unexpected text came before the prompt";

INSTANTIATE_TEST_SUITE_P(
    Replies, OutOfStepReply,
    ::testing::Values(
        // 0x0720 holds 0x3201; 0x1234 is another register's value.
        OutOfStepCase{"OtherValueThenTheRightOne", Op::kReadWord,
                      ":0103021234B4\r\n:0103023201C7\r\n", "\r\n>", kAnotherLine},
        OutOfStepCase{"RightOneThenAnotherValue", Op::kReadWord,
                      ":0103023201C7\r\n:0103021234B4\r\n", "\r\n>", kAnotherLine},
        OutOfStepCase{"TheSameLineTwice", Op::kReadWord, ":0103023201C7\r\n:0103023201C7\r\n",
                      "\r\n>", kAnotherLine},
        OutOfStepCase{"SecondLineAfterTheTrailingCr", Op::kReadWord, ":0103023201C7\r\n",
                      ":0103021234B4\r\n\r\n>", kAnotherLine},
        OutOfStepCase{"MalformedSecondLine", Op::kReadWord, ":0103023201C7\r\n:01030\r\n", "\r\n>",
                      kAnotherLine},
        OutOfStepCase{"TwoRegistersAfterOne", Op::kReadLong,
                      ":01030400000014E4\r\n:010304123412346C\r\n", "\r\n>", kAnotherLine},
        OutOfStepCase{"EchoTwice", Op::kWriteWord, ":011005000001E9\r\n:011005000001E9\r\n",
                      "\r\n>", kAnotherLine},
        OutOfStepCase{"ExceptionThenAnswer", Op::kWriteLong, ":0190046B\r\n:0110501000028D\r\n",
                      "\r\n>", kAnotherLine},
        OutOfStepCase{"GarbageBeforeThePrompt", Op::kReadWord, ":0103023201C7\r\n",
                      "\r\nERR 7\r\n>", kOtherText},
        OutOfStepCase{"NulBeforeThePrompt", Op::kWriteWord, ":011005000001E9\r\n",
                      std::string("\r\n\0>", 4), kOtherText},
        OutOfStepCase{"OldPromptTextBeforeThePrompt", Op::kReadWord, ":0103023201C7\r\n",
                      "busy\r\n>", kOtherText},
        OutOfStepCase{"LongTextBeforeThePrompt", Op::kReadWord, ":0103023201C7\r\n",
                      std::string(300, '\n') + ">",
                      "more than 255 characters came before the prompt"}),
    [](const auto& test) { return std::string(test.param.what); });

// What the controller may send before the trailing prompt besides its CR LF: a line end
// split or doubled, blanks, or nothing at all.
TEST_F(ScriptedTransaction, TrailingLineEndsAndBlanksAreAccepted) {
  for (const char* trailer : {"\r\n>", ">", "\n>", "\r\n\r\n>", "\r\r\n>", " \r\n\t>"}) {
    line.answers = {"\r\n>", ":0103023201C7\r\n", trailer};
    std::uint16_t value = 0;
    EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value)) << trailer;
    EXPECT_EQ(value, 0x3201) << trailer;
    EXPECT_FALSE(link.failureFlag()) << trailer;
  }
  EXPECT_TRUE(log.lines.empty());
}

// Each way a transaction fails, told once; a transaction refused afterwards tells nothing.
struct FailureCase {
  const char* what;
  std::deque<std::string> answers;
  bool repeatLast;
  const char* reason;
};

class FailedTransaction : public ScriptedTransaction,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedTransaction, TellsTheLogOnce) {
  const FailureCase& c = GetParam();
  line.answers = c.answers;
  line.repeatLast = c.repeatLast;
  std::uint16_t value = 0;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(log.lines,
            std::vector<std::string>{std::string("Reading 0x0720 on COM1 failed: ") + c.reason});
  if (link.failureFlag()) {
    EXPECT_FALSE(link.SendRequest(WriteWordRequest(0x0500, 0x8000)));
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedTransaction,
    ::testing::Values(
        FailureCase{"Silent", {}, false, "no prompt within 1000 ms"},
        FailureCase{"EndlessChatter", {"chatter>"}, true, "no prompt led by CR LF in 32 tries"},
        FailureCase{"NoReply", {"\r\n>"}, false, "no reply within 1000 ms"},
        FailureCase{"NoTrailingPrompt",
                    {"\r\n>", ":0103023201C7\r\n"},
                    false,
                    "no prompt after the reply within 1000 ms"},
        FailureCase{"Exception",
                    {"\r\n>", ":0183027A\r\n", "\r\n>"},
                    false,
                    "exception 02 from the controller"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_F(ScriptedTransaction, ClosedLinkTellsTheLog) {
  link.Close();
  EXPECT_FALSE(link.SendRequest(WriteWordRequest(0x0500, 0x8000)));
  EXPECT_TRUE(link.failureFlag());
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"Writing 0x0500 on COM1 failed: the port is not open"});
}

TEST_F(ScriptedTransaction, AfterAnExceptionReplyTheNextTransactionRuns) {
  line.answers = {"\r\n>", ":0183027A\r\n", "\r\n>", "\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
}

TEST_F(ScriptedTransaction, HandshakeRepeatsUntilAPromptLedByCrLf) {
  line.answers = {"booting>", "ready>", "\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(line.written, "\r\r\r:010307200001D4\r\n\r");
}

// The controller answered a read with another register's line (0x1234) and the right line
// came 300 ms later, after the trailing prompt. The first read cannot tell; the late line,
// arriving where the next handshake awaits its prompt, fails that transaction as a
// time-out does, so the procedure cannot end "Complete!" with the wrong value. Also when
// the late line follows a line end, and when the prompt waits behind it.
struct LateReplyCase {
  const char* what;
  std::uint64_t waitMs;        // between the two reads, as a procedure's own work takes
  std::string handshake;       // the answer to the second read's first CR
  std::string late;            // sent 300 ms after the wrong line
  std::uint64_t secondReadMs;  // how long the second read takes
};

void PrintTo(const LateReplyCase& c, std::ostream* out) { *out << c.what; }

class LateReplyLine : public ScriptedTransaction,
                      public ::testing::WithParamInterface<LateReplyCase> {};

TEST_P(LateReplyLine, FailsTheNextTransactionBeforeItsRequest) {
  const LateReplyCase& c = GetParam();
  // After the handshake's answer, the rest of a second read as the controller would give it.
  line.answers = {"\r\n>", ":0103021234B4\r\n", "\r\n>", c.handshake,
                  "\r\n>", ":0103023201C7\r\n", "\r\n>"};
  line.timed.emplace(clock.NowMs() + 300, c.late);
  std::uint16_t word = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_EQ(word, 0x1234);
  clock.Advance(c.waitMs);

  word = 0x5A5A;
  const auto start = clock.NowMs();
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_EQ(clock.NowMs() - start, c.secondReadMs);
  EXPECT_TRUE(link.failureFlag());
  EXPECT_EQ(word, 0x5A5A);
  // The second request never went out.
  EXPECT_EQ(line.written, "\r:010307200001D4\r\n\r\r");
  EXPECT_EQ(log.lines, std::vector<std::string>{"Reading 0x0720 on COM1 failed: a reply line "
                                                "came where the prompt was awaited"});
  EXPECT_FALSE(link.SendRequest(WriteWordRequest(0x0500, 0x8000)));
  EXPECT_EQ(line.written, "\r:010307200001D4\r\n\r\r");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LateReplyLine,
    ::testing::Values(LateReplyCase{"WaitingBeforeTheCr", 400, "\r\n>", ":0103023201C7\r\n", 0},
                      LateReplyCase{"PromptBehindIt", 0, "", ":0103023201C7\r\n\r\n>", 300},
                      LateReplyCase{"AfterALineEnd", 0, "\r\n", ":0103023201C7\r\n>", 300}),
    [](const auto& test) { return std::string(test.param.what); });

// A colon inside chatter before the prompt is no reply line: the handshake goes on as ever.
TEST_F(ScriptedTransaction, ColonInsideTheChatterBeforeThePromptIsNoReplyLine) {
  line.answers = {"busy: wait>", "\r\nstate: ready\r\n>", ":0103023201C7\r\n", "\r\n>"};
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), value));
  EXPECT_EQ(value, 0x3201);
  EXPECT_EQ(line.written, "\r\r:010307200001D4\r\n\r");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ScriptedTransaction, HandshakeIsBoundedAgainstEndlessChatter) {
  line.answers = {"chatter>"};
  line.repeatLast = true;
  const auto start = clock.NowMs();
  EXPECT_FALSE(link.SendRequest(WriteWordRequest(0x0500, 0x8000)));
  EXPECT_TRUE(link.failureFlag());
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
  EXPECT_TRUE(link.failureFlag());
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
  EXPECT_TRUE(link.failureFlag());
}

TEST_F(ScriptedTransaction, EmptyTextIsWrittenWithoutTouchingThePort) {
  EXPECT_TRUE(link.WriteText(""));
  EXPECT_EQ(line.written, "");
}

TEST_F(ScriptedTransaction, OverlongRequestIsRefusedUnsent) {
  // A write of 59 registers from 0x5010 is 125 bytes; one more byte is too many.
  std::vector<std::uint8_t> request{0x01, 0x10, 0x50, 0x10, 0x00, 0x3B, 0x76};
  request.resize(126, 0x00);
  EXPECT_FALSE(link.SendRequest(request));
  EXPECT_EQ(line.written, "");
  EXPECT_FALSE(link.failureFlag());
  line.answers = {"\r\n>", ":01105010003B54\r\n", "\r\n>"};
  request.resize(125);
  EXPECT_TRUE(link.SendRequest(request));  // 125 bytes still fit the frame buffer
  EXPECT_EQ(line.written.size(), 1u + 2 * 125 + 5 + 1);
}

TEST_F(ScriptedTransaction, ReadWordAndReadLongAreRefusedUnsentForAnotherQuantity) {
  std::uint16_t word = 7;
  std::uint32_t value = 7;
  EXPECT_FALSE(link.ReadWord(ReadLongRequest(0x5010), word));
  EXPECT_FALSE(link.ReadLong(ReadWordRequest(0x0720), value));
  EXPECT_EQ(line.written, "");
  EXPECT_FALSE(link.failureFlag());
  EXPECT_EQ(word, 7);
  EXPECT_EQ(value, 7u);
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
        DeviceIdentity Identity() override { return {}; }
      };
      return std::unique_ptr<SerialPort>(std::make_unique<Port>(clock));
    }
  } stuck(clock);
  ControllerLink stuckLink(clock, devices, stuck, DiagnosticLog::Discard());
  ASSERT_TRUE(stuckLink.Open(1));
  const auto start = clock.NowMs();
  EXPECT_FALSE(stuckLink.WriteText("\r"));
  EXPECT_TRUE(stuckLink.failureFlag());
  EXPECT_GT(clock.NowMs() - start, 1000u);
  EXPECT_LE(clock.NowMs() - start, 1007u);
}

// Against the simulated controller: the frames it received, byte for byte.
TEST(SimulatedTransaction, FramesAsTheControllerSawThem) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  auto& controller = bus.Attach();
  ControllerLink link(clock, bus, bus, DiagnosticLog::Discard());
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.portNumber()));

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
  ControllerLink link(clock, bus, bus, DiagnosticLog::Discard());
  ASSERT_TRUE(link.Open(3));
  std::uint16_t word = 0;
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x1234), word));
  EXPECT_FALSE(link.failureFlag());
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  ASSERT_EQ(controller.traffic().size(), 4u);
  EXPECT_EQ(controller.traffic()[1].text, ":0183027A");
}

// Each way the simulated controller spoils a reply.
struct SpoiltReply {
  const char* name;
  std::optional<sim::ReplyFault> fault;  // none: noise and an over-long line instead
  std::uint64_t secondLineMs;            // a doubled reply's second line comes this late
  const char* reason;                    // the log line's reason, where it names the fault
};

const SpoiltReply kSpoiltReplies[] = {
    {"WrongCount", sim::ReplyFault::kWrongCount, 0, nullptr},
    {"WrongLrc", sim::ReplyFault::kWrongLrc, 0, nullptr},
    {"WrongStation", sim::ReplyFault::kWrongStation, 0, "the reply was from station 2"},
    {"WrongFunction", sim::ReplyFault::kWrongFunction, 0, nullptr},
    {"LongLine", sim::ReplyFault::kLongLine, 0, nullptr},
    {"NulInside", sim::ReplyFault::kNulInside, 0, nullptr},
    {"NonHexInside", sim::ReplyFault::kNonHexInside, 0, nullptr},
    {"Garbage", std::nullopt, 0, nullptr},
    {"OtherReplyFirst", sim::ReplyFault::kOtherReplyFirst, 0,
     "another reply line came before the prompt"},
    {"OtherReplyFirstLate", sim::ReplyFault::kOtherReplyFirst, 300,
     "another reply line came before the prompt"},
    {"OtherReplyAfter", sim::ReplyFault::kOtherReplyAfter, 0,
     "another reply line came before the prompt"},
    {"OtherReplyAfterLate", sim::ReplyFault::kOtherReplyAfter, 300,
     "another reply line came before the prompt"},
};

void PrintTo(const SpoiltReply& spoilt, std::ostream* out) { *out << spoilt.name; }

class SimulatedSpoiltReply : public ::testing::TestWithParam<std::tuple<SpoiltReply, Op>> {};

// A spoilt reply on each kind of transaction: the transaction fails once the reply (and a
// doubled reply's second line) is in, with the flag set and the value untouched, told once;
// the controller saw exactly the two requests, and the link works again once it is opened
// again.
TEST_P(SimulatedSpoiltReply, FailsTheTransactionAndNothingElse) {
  const auto& [spoilt, op] = GetParam();
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::Scenario scenario;
  if (spoilt.fault) {
    scenario.replyFaults[1] = *spoilt.fault;
  } else {
    scenario.garbageAtTransaction = 1;
  }
  scenario.secondReplyDelayMs = spoilt.secondLineMs;
  auto& controller = bus.Attach(scenario);
  RecordingLog log;
  ControllerLink link(clock, bus, bus, log);
  ASSERT_TRUE(link.Open(3));
  std::uint32_t value = kUntouched;
  EXPECT_TRUE(RunOp(link, op, value));
  value = kUntouched;
  const auto start = clock.NowMs();
  EXPECT_FALSE(RunOp(link, op, value));
  EXPECT_GE(clock.NowMs() - start, spoilt.secondLineMs);
  EXPECT_LE(clock.NowMs() - start, spoilt.secondLineMs + 10);
  EXPECT_TRUE(link.failureFlag());
  EXPECT_EQ(value, kUntouched);
  std::string frame = FrameOf(op);
  frame.resize(frame.size() - 2);
  EXPECT_EQ(controller.Requests(), (std::vector<std::string>{frame, frame}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind(ContextOf(op, 3), 0), 0u) << log.lines[0];
  if (spoilt.reason != nullptr) {
    EXPECT_EQ(log.lines[0], ContextOf(op, 3) + spoilt.reason);
  }

  link.Close();
  ASSERT_TRUE(link.Open(3));
  EXPECT_TRUE(RunOp(link, op, value));
  EXPECT_FALSE(link.failureFlag());
}

INSTANTIATE_TEST_SUITE_P(Faults, SimulatedSpoiltReply,
                         ::testing::Combine(::testing::ValuesIn(kSpoiltReplies),
                                            ::testing::Values(Op::kReadWord, Op::kReadLong,
                                                              Op::kWriteWord, Op::kWriteLong)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  FactsOf(std::get<1>(test.param)).name;
                         });

// A reply whose line end comes late, and a controller that sends at the line rate: taken
// as before, within the budget.
TEST(SimulatedTransaction, PacedRepliesAreAccepted) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::Scenario scenario;
  scenario.paceAt115200 = true;
  bus.Attach(scenario);
  RecordingLog log;
  ControllerLink link(clock, bus, bus, log);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.portNumber()));
  std::uint32_t value = 0;
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    EXPECT_TRUE(link.ReadLong(ReadLongRequest(block.first), value));
  }
  EXPECT_TRUE(link.SendRequest(WriteLongRequest(0x5010, 20)));
  EXPECT_FALSE(link.failureFlag());
  EXPECT_TRUE(log.lines.empty());
}

TEST(SimulatedTransaction, PulledPortTimesOutAndTheFlagSticks) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::Scenario scenario;
  scenario.closePortAtTransaction = 1;
  bus.Attach(scenario);
  ControllerLink link(clock, bus, bus, DiagnosticLog::Discard());
  ASSERT_TRUE(link.Open(3));
  std::uint16_t word = 0;
  EXPECT_TRUE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_TRUE(link.failureFlag());
  const auto t = clock.NowMs();
  EXPECT_FALSE(link.ReadWord(ReadWordRequest(0x0720), word));
  EXPECT_EQ(clock.NowMs(), t);
}

}  // namespace
}  // namespace quensel
