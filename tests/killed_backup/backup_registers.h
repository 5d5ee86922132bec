#pragma once

#include <cstdint>
#include <map>

namespace quensel::killed_backup {

// The simulated actuator's registers in one of many versions: every data word of the three
// model blocks moved by `generation` from the default actuator's, each block sealed again. So
// any two generations differ in every one of the 80 model registers, checksums included,
// and a backup of one over a file of another changes every key it reaches. The blocks hold
// their checksums for every generation below kGenerations.
std::map<std::uint16_t, std::uint16_t> BackupRegisters(int generation);
inline constexpr int kGenerations = 20000;

}  // namespace quensel::killed_backup
