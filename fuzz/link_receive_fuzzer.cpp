// The link's receive path: a controller that answers the tool's CRs with the fuzzer's bytes,
// under the virtual clock, for up to two transactions (read word, read long, write one or
// two registers). Never out of bounds, never a hang, and never an accepted reply that is
// not the well-formed answer to the request sent: every outcome is checked against a model
// of the transaction that parses what the tool read on its own.
//
// Input: the controller's answers from the front, one per CR the tool writes, each ended by
// a backslash and one other character (a doubled backslash stands for one); the choices
// (transactions, their kinds, addresses and values, whether the last answer repeats) are
// taken from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "link/controller_link.h"
#include "tests/link/scripted_line.h"

namespace {

using namespace quensel;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "link fuzz check failed: %s\n", what);
    std::abort();
  }
}

enum class Op { kReadWord, kReadLong, kWriteWord, kWriteLong };

std::vector<std::uint8_t> RequestOf(Op op, std::uint16_t address, std::uint32_t value) {
  switch (op) {
    case Op::kReadWord: {
      const auto r = ReadWordRequest(address);
      return {r.begin(), r.end()};
    }
    case Op::kReadLong: {
      const auto r = ReadLongRequest(address);
      return {r.begin(), r.end()};
    }
    case Op::kWriteWord: {
      const auto r = WriteWordRequest(address, static_cast<std::uint16_t>(value));
      return {r.begin(), r.end()};
    }
    case Op::kWriteLong: {
      const auto r = WriteLongRequest(address, value);
      return {r.begin(), r.end()};
    }
  }
  return {};
}

// The model's own Modbus ASCII: ":" + upper-case hex pairs + LRC, no CR LF.
std::string Frame(const std::vector<std::uint8_t>& bytes) {
  std::string text = ":";
  unsigned sum = 0;
  char pair[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
    sum += b;
  }
  std::snprintf(pair, sizeof pair, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return text + pair;
}

// Two characters of any case as a byte; nullopt when they are not hex digits.
std::optional<std::uint8_t> HexByte(const std::string& s, std::size_t at) {
  if (at + 2 > s.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = s[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

// What the reply line is for this request: the one well-formed answer it could be (read
// from its own fields and written out again, so any other spelling differs), a well-formed
// exception reply, or neither.
struct Judged {
  enum { kMalformed, kAnswer, kException } kind = kMalformed;
  std::uint32_t value = 0;
};

Judged Judge(const std::vector<std::uint8_t>& request, const std::string& line) {
  const std::uint8_t function = request[1];
  const std::optional<std::uint8_t> code = HexByte(line, 5);
  if (code && Frame({0x01, static_cast<std::uint8_t>(function | 0x80), *code}) == line) {
    return {Judged::kException, 0};
  }
  if (function == 0x10) {
    if (Frame({request.begin(), request.begin() + 6}) == line) return {Judged::kAnswer, 0};
    return {};
  }
  const int bytes = 2 * request[5];
  std::vector<std::uint8_t> answer{0x01, 0x03, static_cast<std::uint8_t>(bytes)};
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const auto b = HexByte(line, 7 + 2 * static_cast<std::size_t>(i));
    if (!b) return {};
    answer.push_back(*b);
    value = value << 8 | *b;
  }
  if (Frame(answer) != line) return {};
  return {Judged::kAnswer, value};
}

// The text a ReadUntil keeps of `text` before a one-character terminator: the latest 254.
std::string Kept(const std::string& text) {
  return text.size() <= 254 ? text : text.substr(text.size() - 254);
}

// Whether a line of `kept` begins with ":"; its first character begins one only when
// nothing before it was dropped.
bool ReplyLineIn(const std::string& kept, bool dropped) {
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const bool lineStart = i == 0 ? !dropped : kept[i - 1] == '\r' || kept[i - 1] == '\n';
    if (lineStart && kept[i] == ':') return true;
  }
  return false;
}

struct Outcome {
  bool result = false;
  bool flag = false;
  std::uint32_t value = 0;
  std::string written;
  std::string read;
};

// What the transaction must have given, from what it read (`read` is the whole of it).
void CheckAgainstModel(const std::vector<std::uint8_t>& request, bool isRead,
                       std::uint32_t valueBefore, const Outcome& got) {
  const std::string frame = Frame(request) + "\r\n";
  const std::string& in = got.read;
  std::size_t pos = 0;
  std::string expectWritten;
  auto failedAsTimeOut = [&](const char* where) {
    Check(!got.result, where);
    Check(got.flag, where);
    Check(got.written == expectWritten, where);
  };

  // Prompt handshake.
  for (int round = 0;; ++round) {
    if (round == ControllerLink::kMaxHandshakeRounds) {
      failedAsTimeOut("the handshake gives up after its rounds");
      Check(pos == in.size(), "nothing is read after the handshake gave up");
      Check(got.value == valueBefore, "a failed handshake leaves the value");
      return;
    }
    expectWritten += "\r";
    const std::size_t prompt = in.find('>', pos);
    if (prompt == std::string::npos) {
      failedAsTimeOut("no prompt: the handshake times out");
      Check(got.value == valueBefore, "a failed handshake leaves the value");
      return;
    }
    const std::string whole = in.substr(pos, prompt - pos);
    const std::string text = Kept(whole);
    pos = prompt + 1;
    // A reply line there came late, for another request: out of step, as a time-out.
    if (ReplyLineIn(text, whole.size() > text.size())) {
      failedAsTimeOut("a reply line before the handshake's prompt fails as a time-out");
      Check(pos == in.size(), "nothing is read after a reply line in the handshake");
      Check(got.value == valueBefore, "a failed handshake leaves the value");
      return;
    }
    if (text.size() >= 2 && text[0] == '\r' && text[1] == '\n') break;
  }

  // The reply line.
  expectWritten += frame;
  const std::size_t end = in.find("\r\n", pos);
  if (end == std::string::npos) {
    failedAsTimeOut("no reply line: the transaction times out");
    Check(got.value == valueBefore, "a missing reply leaves the value");
    return;
  }
  const std::string line = in.substr(pos, end - pos);
  pos = end + 2;
  const Judged judged = Judge(request, line);
  if (judged.kind == Judged::kMalformed) {
    failedAsTimeOut("a malformed reply fails as a time-out");
    Check(got.value == valueBefore, "no byte of a malformed reply is used");
    Check(pos == in.size(), "nothing is read after a malformed reply");
    return;
  }
  // The trailing prompt exchange. Before the prompt only line ends and blanks may come:
  // any other text (a second reply line above all) fails as a time-out, and no value is
  // taken. Text that overflowed the buffer cannot be judged and counts as out of step.
  expectWritten += "\r";
  const std::size_t prompt = in.find('>', pos);
  const std::string before =
      prompt == std::string::npos ? in.substr(pos) : in.substr(pos, prompt - pos);
  const std::size_t judgedWhole = prompt == std::string::npos ? 255 : 254;
  const bool inStep =
      before.size() <= judgedWhole && before.find_first_not_of("\r\n \t") == std::string::npos;
  if (!inStep) {
    failedAsTimeOut("text out of step before the trailing prompt fails as a time-out");
    Check(got.value == valueBefore, "no value is taken from an out-of-step reply");
    Check(prompt == std::string::npos || prompt + 1 == in.size(),
          "nothing is read after the trailing prompt");
    return;
  }
  const std::uint32_t valueAfter =
      judged.kind == Judged::kAnswer && isRead ? judged.value : valueBefore;
  Check(got.value == valueAfter, "an answer's value, or the value left as it was");
  if (prompt == std::string::npos) {
    failedAsTimeOut("no trailing prompt: the transaction times out");
    return;
  }
  Check(prompt + 1 == in.size(), "nothing is read after the trailing prompt");
  Check(got.written == expectWritten, "the tool wrote CRs, the frame and a CR");
  Check(!got.flag, "a well-formed reply and prompts set no flag");
  Check(got.result == (judged.kind == Judged::kAnswer), "an answer gives 1, an exception 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  struct Planned {
    Op op;
    std::uint16_t address;
    std::uint32_t value;
  };
  std::vector<Planned> plan(in.ConsumeIntegralInRange<std::size_t>(1, 2));
  for (Planned& p : plan) {
    p.op = static_cast<Op>(in.ConsumeIntegralInRange<int>(0, 3));
    p.address = in.ConsumeIntegral<std::uint16_t>();
    p.value = in.ConsumeIntegral<std::uint32_t>();
  }
  const bool repeatLast = in.ConsumeBool();

  sim::VirtualClock clock;
  testing::FixedDeviceList devices(clock);
  testing::ScriptedLine line(clock);
  line.repeatLast = repeatLast;
  while (in.remaining_bytes() > 0) line.answers.push_back(in.ConsumeRandomLengthString(1 << 16));
  ControllerLink link(clock, devices, line, DiagnosticLog::Discard());
  Check(link.Open(1), "the scripted port opens");

  for (const Planned& p : plan) {
    const std::vector<std::uint8_t> request = RequestOf(p.op, p.address, p.value);
    const bool flagBefore = link.failureFlag();
    const std::size_t writtenBefore = line.written.size();
    const std::size_t readBefore = line.read.size();
    const std::uint64_t start = clock.NowMs();
    // A word read starts from the low half.
    const std::uint32_t before = p.op == Op::kReadWord ? 0xA5A5 : 0x5A5AA5A5;

    Outcome got;
    got.value = before;
    switch (p.op) {
      case Op::kReadWord: {
        auto word = static_cast<std::uint16_t>(before);
        got.result = link.ReadWord(ReadWordRequest(p.address), word);
        got.value = word;
        break;
      }
      case Op::kReadLong:
        got.result = link.ReadLong(ReadLongRequest(p.address), got.value);
        break;
      case Op::kWriteWord:
      case Op::kWriteLong:
        got.result = link.SendRequest(request);
        break;
    }
    got.flag = link.failureFlag();
    got.written = line.written.substr(writtenBefore);
    got.read = line.read.substr(readBefore);

    // Every wait is bounded: the handshake's rounds and three more reads, 1000 ms each.
    Check(clock.NowMs() - start <= (ControllerLink::kMaxHandshakeRounds + 3) * 1001ull,
          "the transaction ends in bounded time");
    if (flagBefore) {
      Check(!got.result && got.flag, "a set flag fails every transaction");
      Check(got.written.empty() && got.read.empty(), "a set flag keeps the port untouched");
      Check(got.value == before, "a set flag leaves the value");
      continue;
    }
    const bool isRead = p.op == Op::kReadWord || p.op == Op::kReadLong;
    CheckAgainstModel(request, isRead, before, got);
  }
  return 0;
}
