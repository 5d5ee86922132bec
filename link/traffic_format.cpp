#include "link/traffic_format.h"

#include <cstdio>

#include "data/register_map.h"
#include "protocol/hex_word.h"
#include "protocol/modbus_codes.h"

namespace quensel {

namespace {

// A request is logged as unanswered once it has waited this long. The link gives up after
// 1000 ms; the extra half second keeps a reply that made it just within that budget from
// being logged as "no reply" and then as a reply of its own: quensel-sim reads its
// controller's traffic only every 50 ms, and on a loaded machine both the reply and the
// reading can be late.
constexpr std::uint64_t kNoReplyAfterMs = 1500;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of ":" and hex pairs in either case, the LRC among them and unchecked: a line
// is shown decoded whatever the link makes of it. Nullopt for any other text.
std::optional<std::vector<std::uint8_t>> LineBytes(std::string_view line) {
  if (line.size() < 3 || line[0] != ':' || (line.size() - 1) % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve((line.size() - 1) / 2);
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    const int hi = HexValue(line[i]);
    const int lo = HexValue(line[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string BlockWord(const regs::ModelBlock& block, std::uint16_t address) {
  if (address == block.last) return std::string(block.section) + " checksum";
  return std::string(block.section) + " word " + std::to_string(address - block.first);
}

// What the register is to this system, for a technician reading along.
std::string RegisterName(std::uint16_t address) {
  switch (address) {
    case regs::kControlWord:
      return "control word";
    case regs::kPrepareRestart:
      return "prepare restart";
    case regs::kRestartCommand:
      return "restart command";
    case regs::kStatusWord:
      return "status word";
    case regs::kConditionCode:
      return "condition code";
    case regs::kMaintenancePart:
      return "maintenance part";
    case regs::kTravelValue:
      return "travel value";
    default:
      break;
  }
  for (std::uint16_t id : regs::kModelIdentity) {
    if (address == id) return "model identity (" + BlockWord(regs::kAct1, address) + ")";
  }
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    if (address >= block.first && address <= block.last) return BlockWord(block, address);
  }
  for (const regs::ParameterGroup* group : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < group->count; ++i) {
      if (address == group->Address(i))
        return std::string(group->section) + " " + std::to_string(i);
    }
  }
  return "";
}

std::string Named(std::uint16_t address) {
  const std::string name = RegisterName(address);
  return protocol::HexWord(address) + (name.empty() ? "" : " " + name);
}

const char* ExceptionText(std::uint8_t code) {
  switch (code) {
    case protocol::kExceptionIllegalFunction:
      return "illegal function";
    case protocol::kExceptionIllegalAddress:
      return "illegal data address";
    case protocol::kExceptionIllegalValue:
      return "illegal data value";
    case protocol::kExceptionDeviceFailure:
      return "device failure";
    default:
      return "unknown";
  }
}

}  // namespace

std::string DescribeRequest(std::string_view requestLine) {
  const auto bytes = LineBytes(requestLine);
  // station, function, address, quantity and the LRC at least
  if (!bytes || bytes->size() < 7 || (*bytes)[0] != protocol::kStation)
    return std::string(requestLine);
  const auto& b = *bytes;
  const auto address = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
  const int quantity = b[4] << 8 | b[5];
  if (b[1] == protocol::kFunctionReadHolding && quantity == 1) return "read  " + Named(address);
  if (b[1] == protocol::kFunctionReadHolding)
    return "read  " + Named(address) + " (" + std::to_string(quantity) + " registers)";
  if (b[1] == protocol::kFunctionWriteMultiple) {
    const std::size_t dataBytes = b.size() - 8;  // station..count, then data, then LRC
    if (b.size() >= 8 && dataBytes == static_cast<std::size_t>(b[6]) &&
        dataBytes == std::size_t{2} * static_cast<std::size_t>(quantity) &&
        (quantity == 1 || quantity == 2)) {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < dataBytes; ++i) value = value << 8 | b[7 + i];
      return "write " + Named(address) + " = " + Hex(value, quantity * 4);
    }
    return "write " + Named(address) + " (" + std::to_string(quantity) + " registers)";
  }
  return "function " + Hex(b[1], 2) + " at " + protocol::HexWord(address);
}

std::string DescribeReply(std::string_view replyLine) {
  const auto reply = LineBytes(replyLine);
  if (!reply || reply->size() < 3) return std::string(replyLine);
  const auto& r = *reply;
  if (r[1] & protocol::kExceptionBit) {
    const std::uint8_t code = r[2];
    char text[64];
    std::snprintf(text, sizeof text, "exception %02X (%s)", code, ExceptionText(code));
    return text;
  }
  if (r[1] == protocol::kFunctionWriteMultiple) return "ok";
  if (r[1] == protocol::kFunctionReadHolding && r.size() >= 4u + r[2]) {
    const int count = r[2];
    std::uint32_t value = 0;
    for (int i = 0; i < count && i < 4; ++i)
      value = value << 8 | r[3 + static_cast<std::size_t>(i)];
    if (count == 4) {
      return Hex(value, 8) + " (" + std::to_string(static_cast<std::int32_t>(value)) + ")";
    }
    if (count == 2) return Hex(value, 4);
  }
  return std::string(replyLine);
}

std::string TrafficFormat::Stamp(std::uint64_t timeMs) const {
  const std::uint64_t since = timeMs >= startMs_ ? timeMs - startMs_ : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%8llu.%03llu  ", static_cast<unsigned long long>(since / 1000),
                static_cast<unsigned long long>(since % 1000));
  return text;
}

std::vector<std::string> TrafficFormat::Feed(const std::vector<TrafficEvent>& events) {
  using Kind = TrafficEvent::Kind;
  std::vector<std::string> lines;
  auto request = [this](const TrafficEvent& e) {
    return Stamp(e.timeMs) + DescribeRequest(e.text);
  };
  for (const TrafficEvent& e : events) {
    if (e.kind == Kind::kReply) {
      if (pending_) {
        lines.push_back(request(*pending_) + "  -> " + DescribeReply(e.text));
        pending_.reset();
      } else {
        lines.push_back(Stamp(e.timeMs) + "reply " + DescribeReply(e.text));
      }
      continue;
    }
    if (e.kind == Kind::kFault && pending_) {
      lines.push_back(request(*pending_) + "  -> " + e.text);
      pending_.reset();
      continue;
    }
    if (e.kind == Kind::kRequest) {
      // The one before it went unanswered (a bad LRC, another station).
      if (pending_) lines.push_back(request(*pending_) + "  -> no reply");
      pending_ = e;
      continue;
    }
    // An event the request caused (home command, restart) comes before its reply: it
    // gets its line at once and the request keeps waiting for the reply.
    lines.push_back(Stamp(e.timeMs) + (e.kind == Kind::kFault ? "fault: " : "") + e.text);
  }
  return lines;
}

std::vector<std::string> TrafficFormat::Expire(std::uint64_t nowMs) {
  if (pending_ && nowMs > pending_->timeMs + kNoReplyAfterMs) return Flush();
  return {};
}

std::vector<std::string> TrafficFormat::Flush() {
  std::vector<std::string> lines;
  if (pending_) {
    lines.push_back(Stamp(pending_->timeMs) + DescribeRequest(pending_->text) + "  -> no reply");
    pending_.reset();
  }
  return lines;
}

}  // namespace quensel
