/*
 * Builds one generation's simulated registers: each model block's data words raised by the
 * generation, wrapping at 16 bits.
 */
#include "tests/killed_backup/backup_registers.h"

#include "data/register_map.h"
#include "sim/simulated_controller.h"

namespace quensel::killed_backup {

std::map<std::uint16_t, std::uint16_t> BackupRegisters(int generation) {
  std::map<std::uint16_t, std::uint16_t> r = sim::DefaultRegisters();
  const auto shift = static_cast<std::uint16_t>(generation);
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    regs::BlockChecksum sum;
    for (std::uint16_t a = block.first; a < block.last; ++a) {
      r[a] = static_cast<std::uint16_t>(r[a] + shift);
      sum.Add(r[a]);
    }
    // The block's last address holds the sum, resealing it.
    r[block.last] = sum.sum();
  }
  return r;
}

}  // namespace quensel::killed_backup
