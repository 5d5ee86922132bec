/*
 * Turns request bytes into a Modbus ASCII frame: a colon, each byte as two upper-case hex digits,
 * the LRC as two more digits, then CR LF.
 */
#include "link/modbus_ascii.h"

namespace quensel::modbus_ascii {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

// The sum wraps modulo 256, and negating it makes the sum plus the LRC wrap to 0: bytes 01 03 sum
// to 0x04, giving 0xFC.
std::uint8_t Lrc(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return static_cast<std::uint8_t>(-sum);
}

std::optional<std::string> EncodeFrame(std::span<const std::uint8_t> request) {
  if (request.empty() || request.size() > kMaxRequestBytes) return std::nullopt;
  std::string frame;
  frame.reserve(2 * request.size() + 5);
  frame.push_back(':');
  auto put = [&frame](std::uint8_t b) {
    frame.push_back(kHexDigits[b >> 4]);
    frame.push_back(kHexDigits[b & 0x0F]);
  };
  for (std::uint8_t b : request) put(b);
  put(Lrc(request));
  frame += "\r\n";
  return frame;
}

}  // namespace quensel::modbus_ascii
