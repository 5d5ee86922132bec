#pragma once

#include <optional>
#include <string>

#include "tools/quensel-sim/unit_file.h"

namespace quensel::simtool {

struct KeptUnit {
  bool exists = false;                 // false: no such file, a fresh unit is to be made
  std::optional<Registers> registers;  // when it exists and is a unit file
  std::string error;                   // when it exists but cannot be read or is no unit
};
KeptUnit LoadUnit(const std::string& path);

// Replaces the file at once: written to a temporary file beside it, flushed to the disk,
// then renamed over it, so a run that is killed leaves the old unit or the new one. Empty
// when saved, else what went wrong.
std::string SaveUnit(const std::string& path, const Registers& registers);

}  // namespace quensel::simtool
