/*
 * Judges a reply line from the controller against the request bytes that were sent, sorting it
 * into an answer, an exception or a malformed line with a reason for the diagnostic log. LineBytes
 * first turns the text into bytes. CheckReply then checks, in order, the request itself, the LRC,
 * the station, the exception or function code, and finally the shape of a read or write reply. The
 * first fault found is the one reported.
 */
#include "link/reply_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "link/modbus_ascii.h"
#include "protocol/hex_word.h"
#include "protocol/modbus_codes.h"

namespace quensel::modbus_ascii {

namespace {

// The controller sends upper-case digits only; anything else is not a digit here.
int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex2(unsigned value) {
  char text[8];
  // Masked to the low byte so the text is always "0x" and two digits, well inside the buffer.
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

// A character as a support person can read it in one log line: control characters and
// bytes above 0x7E as \xNN.
std::string Shown(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Printable ASCII from space to tilde is quoted as is; everything else goes through the hex form
  // below.
  if (b >= 0x20 && b < 0x7F) return std::string("\"") + c + "\"";
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", b);
  return text;
}

std::string Registers(int count) {
  return std::to_string(count) + (count == 1 ? " register" : " registers");
}

CheckedReply Malformed(std::string reason) {
  CheckedReply reply;
  reply.reason = std::move(reason);
  return reply;
}

CheckedReply Answer(std::vector<std::uint8_t> data) {
  CheckedReply reply;
  reply.kind = ReplyKind::kAnswer;
  reply.data = std::move(data);
  return reply;
}

// The bytes of ":" + hex pairs, the LRC byte included; for any other text, why not.
std::optional<std::vector<std::uint8_t>> LineBytes(std::string_view line, std::string& why) {
  if (line.empty()) {
    why = "the reply line was empty";
    return std::nullopt;
  }
  if (line[0] != ':') {
    why = "the reply line began with " + Shown(line[0]) + ", not \":\"";
    return std::nullopt;
  }
  // Every character is checked before the length, so ":1G" is reported for its "G" rather than for
  // its odd digit count.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (UpperHexDigit(line[i]) < 0) {
      why = "the reply line held " + Shown(line[i]) + " where a hex digit belongs";
      return std::nullopt;
    }
  }
  // There must be at least one whole pair: ":0A" gives one byte, while ":0A1" is refused for its 3
  // digits.
  if (line.size() < 3 || (line.size() - 1) % 2 != 0) {
    why = "the reply line had " + std::to_string(line.size() - 1) + " hex digits";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve((line.size() - 1) / 2);
  for (std::size_t i = 1; i < line.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(UpperHexDigit(line[i]) << 4 | UpperHexDigit(line[i + 1])));
  }
  return bytes;
}

}  // namespace

CheckedReply CheckReply(std::span<const std::uint8_t> request, std::string_view line) {
  // A read is exactly 6 bytes and a write at least that, so the address at bytes 2 and 3 and the
  // quantity at bytes 4 and 5 can be read below without another length check.
  if (request.size() < 6 || request[0] != protocol::kStation) {
    return Malformed("the request was not one for station 1");
  }
  const std::uint8_t function = request[1];
  if (function != protocol::kFunctionReadHolding && function != protocol::kFunctionWriteMultiple) {
    return Malformed("the request was neither a read nor a write");
  }

  std::string why;
  const std::optional<std::vector<std::uint8_t>> bytes = LineBytes(line, why);
  if (!bytes) return Malformed(why);
  const std::vector<std::uint8_t>& reply = *bytes;
  // Station, function and LRC are the least a reply can be.
  if (reply.size() < 3) return Malformed("the reply line was too short");
  // The LRC covers every byte before it: 01 03 02 00 01 sum to 0x07, so the last byte must be
  // 0xF9.
  const std::span<const std::uint8_t> framed(reply.data(), reply.size() - 1);
  if (Lrc(framed) != reply.back()) return Malformed("the reply's LRC was wrong");
  if (reply[0] != protocol::kStation)
    return Malformed("the reply was from station " + std::to_string(reply[0]));

  // This is checked before the plain function match, because an exception reply's code differs
  // from the request's only by the exception bit.
  if (reply[1] == (function | protocol::kExceptionBit)) {
    // station, function, exception code, LRC
    if (reply.size() != 4) return Malformed("the exception reply carried more than its code");
    CheckedReply exception;
    exception.kind = ReplyKind::kException;
    exception.exceptionCode = reply[2];
    return exception;
  }
  if (reply[1] != function) {
    return Malformed("the reply was for function " + Hex2(reply[1]) + ", " + Hex2(function) +
                     " sent");
  }

  // The quantity is big-endian: request bytes 00 02 give 2, so a read expects a byte count of 4.
  const int quantity = request[4] << 8 | request[5];
  if (function == protocol::kFunctionReadHolding) {
    const int count = 2 * quantity;
    if (request.size() != 6) return Malformed("the read request was not 6 bytes long");
    // station, function, byte count, the data, LRC
    if (reply[2] != count) {
      // An odd count cannot be whole registers, so it is reported in bytes; an even count is
      // reported as the registers it would hold.
      if (reply[2] % 2 != 0) {
        return Malformed("the reply's byte count was " + std::to_string(reply[2]) + ", " +
                         std::to_string(count) + " asked");
      }
      return Malformed("the reply was for " + Registers(reply[2] / 2) + ", " +
                       std::to_string(quantity) + " asked");
    }
    // The stated count matched, but the line's length must agree too, since station, function,
    // count and LRC add 4 bytes.
    if (reply.size() != static_cast<std::size_t>(count) + 4) {
      return Malformed("the reply carried " + std::to_string(reply.size() - 4) +
                       " data bytes, its byte count " + std::to_string(count));
    }
    // Drops the station, function and count at the front and the LRC at the end.
    return Answer(std::vector<std::uint8_t>(reply.begin() + 3, reply.end() - 1));
  }
  // A write's reply echoes the address and the quantity: station, function, 4 bytes, LRC.
  if (reply.size() != 7) {
    return Malformed("the write reply was " + std::to_string(reply.size()) + " bytes long, not 7");
  }
  // Bytes 2 and 3 are the register address, echoed as sent.
  if (!std::equal(reply.begin() + 2, reply.begin() + 4, request.begin() + 2)) {
    return Malformed(
        "the reply echoed register " +
        protocol::HexWord(static_cast<std::uint16_t>(reply[2] << 8 | reply[3])) + ", " +
        protocol::HexWord(static_cast<std::uint16_t>(request[2] << 8 | request[3])) + " written");
  }
  // Bytes 4 and 5 are the quantity, echoed as sent.
  if (!std::equal(reply.begin() + 4, reply.begin() + 6, request.begin() + 4)) {
    return Malformed("the reply was for " + Registers(reply[4] << 8 | reply[5]) + ", " +
                     std::to_string(quantity) + " asked");
  }
  // A write's answer carries no register data.
  return Answer({});
}

}  // namespace quensel::modbus_ascii
