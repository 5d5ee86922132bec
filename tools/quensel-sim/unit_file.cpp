/*
 * Converts a unit's registers to and from the kept text form, and resets the registers that
 * power-up renews. UnitFileText writes the heading, then one "0xADDR 0xVALUE" line per register.
 * ReadUnitFile reads that form strictly, line by line, and accepts only a set with exactly the
 * addresses of sim::DefaultRegisters(). PoweredUp takes such a set and copies a few control and
 * status registers back from the defaults.
 */
#include "tools/quensel-sim/unit_file.h"

#include <charconv>
#include <cstdio>

#include "data/register_map.h"
#include "sim/simulated_controller.h"

namespace quensel::simtool {

namespace {

// "0x" and exactly four hex digits.
std::optional<std::uint16_t> Word(std::string_view text) {
  // The length check leaves exactly four digits, so the value always fits 16 bits: "0x2802" gives
  // 0x2802, while "0x280", "0X2802" and "0x02802" fail.
  if (text.size() != 6 || !text.starts_with("0x")) return std::nullopt;
  text.remove_prefix(2);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Requiring the parse to end at the text's end rejects a stray character such as "0x28g2", which
  // from_chars would otherwise stop at.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string Hex(std::uint16_t value) {
  char text[8];
  // Uppercase and zero-padded, the form Word reads back; "0x" plus four digits plus the terminator
  // needs 7 of the 8 bytes.
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

std::string UnitFileText(const Registers& registers) {
  std::string text = std::string(kUnitFileHeading) + "\n";
  // The map iterates by ascending address, which gives the file its address order.
  for (const auto& [address, value] : registers) text += Hex(address) + " " + Hex(value) + "\n";
  return text;
}

UnitFileRead ReadUnitFile(std::string_view text) {
  auto fail = [](std::string why) { return UnitFileRead{std::nullopt, std::move(why)}; };
  const auto headingEnd = text.find('\n');
  if (headingEnd == std::string_view::npos || text.substr(0, headingEnd) != kUnitFileHeading) {
    return fail("not a quensel-sim unit file (its first line is not \"" +
                std::string(kUnitFileHeading) + "\")");
  }
  text.remove_prefix(headingEnd + 1);
  Registers registers;
  for (int lineNumber = 2; !text.empty(); ++lineNumber) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      return fail("line " + std::to_string(lineNumber) + " ends without a line break");
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // A second space, a trailing CR or a missing value makes one of the two Word parses fail.
    const auto space = line.find(' ');
    const auto address = Word(line.substr(0, space));
    const auto value =
        space == std::string_view::npos ? std::nullopt : Word(line.substr(space + 1));
    if (!address || !value) {
      return fail("line " + std::to_string(lineNumber) + " is not a register (\"0xADDR 0xVALUE\")");
    }
    // emplace keeps the first value and reports a duplicate address as not inserted.
    if (!registers.emplace(*address, *value).second) {
      return fail("line " + std::to_string(lineNumber) + " gives register " + Hex(*address) +
                  " again");
    }
  }
  // The simulated actuator has a fixed set of registers; another set is not its unit.
  const Registers simulated = sim::DefaultRegisters();
  for (const auto& [address, value] : simulated) {
    if (!registers.contains(address)) return fail("register " + Hex(address) + " is missing");
  }
  for (const auto& [address, value] : registers) {
    if (!simulated.contains(address)) {
      return fail("register " + Hex(address) + " is not one the simulated actuator has");
    }
  }
  return UnitFileRead{std::move(registers), {}};
}

Registers PoweredUp(Registers kept) {
  const Registers fresh = sim::DefaultRegisters();
  // Each of these five addresses gets its default back, whatever the earlier run left there; every
  // other kept register passes through unchanged.
  for (const std::uint16_t a : {regs::kControlWord, regs::kPrepareRestart, regs::kRestartCommand,
                                regs::kStatusWord, regs::kConditionCode}) {
    kept[a] = fresh.at(a);
  }
  return kept;
}

}  // namespace quensel::simtool
