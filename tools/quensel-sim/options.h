#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/register_map.h"
#include "sim/simulated_controller.h"

namespace quensel::simtool {

// Exit codes that scripts can rely on.
inline constexpr int kExitOk = 0;             // served until stopped, or the program succeeded
inline constexpr int kExitUsage = 2;          // bad command line
inline constexpr int kExitSetup = 3;          // no pseudo-terminal, no testbed, no preload
inline constexpr int kExitCannotStart = 127;  // the program could not be started
// Otherwise: the program's own exit status, or 128 + the signal that ended it.

enum class Mode {
  kPlainPty,    // serve a pseudo-terminal and print its path
  kUsb,         // serve the emulated USB device and print how to run programs against it
  kRunProgram,  // run a program under the emulated USB device
};

// What the motor-unit options do to the unit's registers.
struct UnitChanges {
  bool newUnit = false;
  bool noMotorUnit = false;
  bool bit13 = false;
  const regs::ModelBlock* brokenBlock = nullptr;
};

struct SimOptions {
  Mode mode = Mode::kPlainPty;
  sim::Scenario scenario;  // registers filled in, for a fresh unit
  std::string unitFile;    // --unit: the unit kept between runs, when given
  UnitChanges unitChanges;
  bool secondController = false;
  bool unitDuringRestart = false;  // another unit appears while the controller restarts
  bool watchLines = false;
  bool quiet = false;
  bool raw = false;  // the traffic log shows the lines as they were on the wire
  bool help = false;
  std::vector<std::string> program;
};

struct ParseResult {
  std::optional<SimOptions> options;
  std::string error;  // set when options is empty
};

// Both read the one table of options, so --help (and the man page help2man makes of it)
// tells what the parser takes.
// The arguments after the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);
std::string HelpText(std::string_view programName);

// The unit's registers for this run: those of the unit kept from an earlier run (or a fresh
// one when there is none), with the motor-unit options applied.
std::map<std::uint16_t, std::uint16_t> UnitRegisters(
    const UnitChanges& changes, const std::map<std::uint16_t, std::uint16_t>* kept);

}  // namespace quensel::simtool
