#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quensel::simtool {

using Registers = std::map<std::uint16_t, std::uint16_t>;

// The simulated unit as --unit keeps it between runs: plain text, the heading line
// "quensel-sim unit 1", then one register a line, address and value in hex
// ("0x2802 0x0310"), in address order. The file holds exactly the registers the simulated
// actuator has, so a truncated or foreign file is told apart from a unit.
inline constexpr std::string_view kUnitFileHeading = "quensel-sim unit 1";

std::string UnitFileText(const Registers& registers);

struct UnitFileRead {
  std::optional<Registers> registers;
  std::string error;  // set when registers is empty: what is wrong, with the line
};
UnitFileRead ReadUnitFile(std::string_view text);

// The kept registers as the controller has them on power-up: its control, restart and status
// words as at the start of every run (a home adjustment or a pulled motor unit of an earlier
// run is not carried into the next), everything else as kept.
Registers PoweredUp(Registers kept);

}  // namespace quensel::simtool
