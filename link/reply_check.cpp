#include "link/reply_check.h"

#include <algorithm>
#include <optional>

#include "link/modbus_ascii.h"
#include "link/requests.h"

namespace quensel::modbus_ascii {

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;

// The controller sends upper-case digits only; anything else is not a digit here.
int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of ":" + hex pairs, the LRC byte included; nullopt for any other text.
std::optional<std::vector<std::uint8_t>> LineBytes(std::string_view line) {
  if (line.size() < 3 || line[0] != ':' || (line.size() - 1) % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve((line.size() - 1) / 2);
  for (std::size_t i = 1; i < line.size(); i += 2) {
    const int high = UpperHexDigit(line[i]);
    const int low = UpperHexDigit(line[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace

CheckedReply CheckReply(std::span<const std::uint8_t> request, std::string_view line) {
  if (request.size() < 6 || request[0] != kStation) return {};
  const std::uint8_t function = request[1];
  if (function != kFunctionReadHolding && function != kFunctionWriteMultiple) return {};

  const std::optional<std::vector<std::uint8_t>> bytes = LineBytes(line);
  if (!bytes || bytes->size() < 3) return {};
  const std::vector<std::uint8_t>& reply = *bytes;
  const std::span<const std::uint8_t> framed(reply.data(), reply.size() - 1);
  if (Lrc(framed) != reply.back() || reply[0] != kStation) return {};

  if (reply[1] == (function | kExceptionBit)) {
    if (reply.size() != 4) return {};  // station, function, exception code, LRC
    return {ReplyKind::kException, {}};
  }
  if (reply[1] != function) return {};

  const int quantity = request[4] << 8 | request[5];
  if (function == kFunctionReadHolding) {
    const int count = 2 * quantity;
    // station, function, byte count, the data, LRC
    if (request.size() != 6 || reply[2] != count ||
        reply.size() != static_cast<std::size_t>(count) + 4) {
      return {};
    }
    return {ReplyKind::kAnswer, std::vector<std::uint8_t>(reply.begin() + 3, reply.end() - 1)};
  }
  // A write's reply echoes the address and the quantity: station, function, 4 bytes, LRC.
  if (reply.size() != 7 || !std::equal(reply.begin() + 2, reply.begin() + 6, request.begin() + 2)) {
    return {};
  }
  return {ReplyKind::kAnswer, {}};
}

}  // namespace quensel::modbus_ascii
