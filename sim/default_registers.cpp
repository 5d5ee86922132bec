// The simulated actuator's register contents.
#include "data/register_map.h"
#include "sim/simulated_controller.h"

namespace quensel::sim {

namespace {

using Registers = std::map<std::uint16_t, std::uint16_t>;

// Sets a block's checksum word to the sum of its data words.
void SealBlock(Registers& r, const regs::ModelBlock& block) {
  regs::BlockChecksum sum;
  for (std::uint16_t a = block.first; a < block.last; ++a) sum.Add(r[a]);
  r[block.last] = sum.sum();
}

// Fills a block's data words from `words` (repeating the pattern as needed) and seals it.
void FillBlock(Registers& r, const regs::ModelBlock& block,
               const std::vector<std::uint16_t>& words) {
  for (std::uint16_t a = block.first; a < block.last; ++a) {
    r[a] = words[static_cast<std::size_t>(a - block.first) % words.size()];
  }
  SealBlock(r, block);
}

void SetValue(Registers& r, std::uint16_t address, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  r[address] = static_cast<std::uint16_t>(v >> 16);
  r[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint16_t>(v & 0xFFFF);
}

Registers CommonRegisters() {
  Registers r;
  r[regs::kControlWord] = 0x0000;
  r[regs::kPrepareRestart] = 0x0000;
  r[regs::kRestartCommand] = 0x0000;
  r[regs::kStatusWord] = 0x0000;
  r[regs::kConditionCode] = 0x0001;  // motor unit connected, no alarm
  // Motion parameters: varied, some negative, some at the ends of the range.
  const std::int32_t base[] = {-5, 100, 2147483647, -1};
  for (int i = 0; i < regs::kBaseParameter.count; ++i)
    SetValue(r, regs::kBaseParameter.Address(i), base[i]);
  for (int i = 0; i < regs::kMotParameter.count; ++i) {
    const std::int32_t v = i == 30 ? -2147483647 - 1 : (i * 7919) % 3001 - 1500;
    SetValue(r, regs::kMotParameter.Address(i), v);
  }
  return r;
}

}  // namespace

std::map<std::uint16_t, std::uint16_t> DefaultRegisters() {
  Registers r = CommonRegisters();
  // ACT1: model identity at 0x2802, 0x2803, 0x2805; 0x280E = 0 (the unit fitted at the factory).
  FillBlock(r, regs::kAct1,
            {0x5A31, 0x0002, 0x0310, 0x0042, 0x1200, 0x0007, 0x00C8, 0x0000, 0xFFFF, 0x0102, 0x0A0B,
             0x0001, 0x7FFF, 0x8000, 0x0000});
  // ACT2: travel value 323 at 0x2810; 0x2826/0x2827 non-zero; 0x2828 the unit's own.
  FillBlock(r, regs::kAct2, {323, 0x0010, 0x0200, 0x3000, 0x0004, 0xFFFE, 0x0123, 0x4567});
  r[0x2826] = 17;
  r[0x2827] = 18;
  r[0x2828] = 0x0BAD;
  SealBlock(r, regs::kAct2);
  FillBlock(r, regs::kMot, {0x0064, 0x00FA, 0xFFFF, 0x0001, 0x1388, 0x0000, 0x2710});
  return r;
}

std::map<std::uint16_t, std::uint16_t> NewMaintenancePartRegisters() {
  Registers r = CommonRegisters();
  // The model identity of DefaultRegisters(), which FitNewMaintenancePart keeps.
  r[0x2802] = 0x0310;
  r[0x2803] = 0x0042;
  r[0x2805] = 0x0007;
  FitNewMaintenancePart(r);
  return r;
}

void FitNewMaintenancePart(std::map<std::uint16_t, std::uint16_t>& r) {
  // A spare unit: the actuator's model identity, marked as a maintenance part, blank model
  // data. The controller's words and parameters are not the unit's and stay.
  std::map<std::uint16_t, std::uint16_t> identity;
  for (const std::uint16_t a : regs::kModelIdentity) identity[a] = r[a];
  FillBlock(r, regs::kAct1, {0x0000});
  for (const auto& [a, v] : identity) r[a] = v;
  r[regs::kMaintenancePart] = 1;
  SealBlock(r, regs::kAct1);
  FillBlock(r, regs::kAct2, {0x0000});
  r[regs::kKeptByNewUnit] = 0x0C0D;
  SealBlock(r, regs::kAct2);
  FillBlock(r, regs::kMot, {0x0001});
}

}  // namespace quensel::sim
