#pragma once

#include <cstdint>

// The controller's serial line: 115200 Bd, 8 data bits, no parity, 1 stop bit.
namespace quensel::protocol {

inline constexpr std::uint32_t kBaudRate = 115200;
inline constexpr std::uint32_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

// How long one byte takes on a line at `baud` 8N1, in microseconds, rounded up.
constexpr std::uint64_t ByteTimeUs(std::uint32_t baud) {
  return (std::uint64_t{kBitsPerByte} * 1'000'000 + baud - 1) / baud;
}

}  // namespace quensel::protocol
