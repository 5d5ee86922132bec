#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The simulator side's own Modbus ASCII codec. It is kept apart from the tool's on purpose:
// the simulated controller judges the tool's frames, so it must not share the code it judges.
namespace quensel::sim::modbus_ascii {

// Two's complement of the 8-bit sum of the bytes.
std::uint8_t Lrc(std::span<const std::uint8_t> bytes);

// ":" and the bytes as upper-case hex pairs, as they are given (no LRC added, no CR LF).
std::string HexLine(std::span<const std::uint8_t> bytes);

// The bytes of a line of ":" and hex pairs in either case, the last pair (the LRC) included
// and unchecked; nullopt when the line is not ":" and at least one pair.
std::optional<std::vector<std::uint8_t>> DecodeLine(std::string_view line);

// A request line as the controller takes it: station, function and data with the LRC
// checked and removed; nullopt for anything else, and for a wrong LRC.
std::optional<std::vector<std::uint8_t>> ParseRequestLine(std::string_view line);

}  // namespace quensel::sim::modbus_ascii
