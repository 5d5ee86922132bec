#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "sim/simulated_controller.h"

namespace quensel::testing {

// A controller whose registers are `base` (by default the healthy old unit's) with one changed.
inline sim::Scenario WithRegister(
    std::uint16_t address, std::uint16_t value,
    std::map<std::uint16_t, std::uint16_t> base = sim::DefaultRegisters()) {
  sim::Scenario s;
  s.registers = std::move(base);
  s.registers[address] = value;
  return s;
}

}  // namespace quensel::testing
