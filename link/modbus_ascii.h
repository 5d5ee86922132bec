#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quensel::modbus_ascii {

// Longest request a frame can carry: ":" + 2n hex digits + 2 LRC digits + CR LF and a NUL
// must fit the 256-byte frame buffer.
inline constexpr std::size_t kMaxRequestBytes = 125;

// Two's complement of the 8-bit sum of the bytes.
std::uint8_t Lrc(std::span<const std::uint8_t> bytes);

// ":" + upper-case hex pairs + LRC + CR LF; nullopt for an empty or over-long request.
std::optional<std::string> EncodeFrame(std::span<const std::uint8_t> request);

}  // namespace quensel::modbus_ascii
