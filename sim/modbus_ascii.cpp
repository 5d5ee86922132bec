/*
 * Encodes and decodes Modbus ASCII lines for the simulated controller. Bytes become a ':' line of
 * upper-case hex pairs, and a line becomes bytes again. A request line is accepted only when its
 * trailing LRC brings the byte sum to zero. ParseRequestLine builds on DecodeLine and Lrc, so
 * callers get station, function and data with the LRC already removed.
 */
#include "sim/modbus_ascii.h"

namespace quensel::sim::modbus_ascii {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of one hex digit in either case; -1 marks anything else so DecodeLine rejects the whole
// line.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint8_t Lrc(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  // Negating the 8-bit sum gives the byte that brings the total to 0 mod 256; e.g. bytes 0x01 0x03
  // sum to 0x04, so the LRC is 0xFC.
  return static_cast<std::uint8_t>(-sum);
}

std::string HexLine(std::span<const std::uint8_t> bytes) {
  std::string line;
  line.reserve(1 + 2 * bytes.size());
  line.push_back(':');
  for (std::uint8_t b : bytes) {
    line.push_back(kHexDigits[b >> 4]);
    line.push_back(kHexDigits[b & 0x0F]);
  }
  return line;
}

std::optional<std::vector<std::uint8_t>> DecodeLine(std::string_view line) {
  // Size below 3 rejects ":" and ":A"; an odd digit count such as ":ABC" fails the parity test.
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

std::optional<std::vector<std::uint8_t>> ParseRequestLine(std::string_view line) {
  std::optional<std::vector<std::uint8_t>> bytes = DecodeLine(line);
  // The LRC makes the sum of all bytes 0; a lone byte is no frame even when it is 0.
  if (!bytes || bytes->size() < 2 || Lrc(*bytes) != 0) return std::nullopt;
  // The LRC is the last byte; dropping it leaves the station byte first for the caller.
  bytes->pop_back();
  return bytes;
}

}  // namespace quensel::sim::modbus_ascii
