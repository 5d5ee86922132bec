#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quensel::protocol {

// "0x2813": a register's address, or another 16-bit word, as every message, log line and
// report of this program writes it.
inline std::string HexWord(std::uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(word));
  return text;
}

}  // namespace quensel::protocol
