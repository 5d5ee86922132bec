/*
 * Checks a block's words, checksum word last, against the BlockChecksum rule.
 */
#include "data/register_map.h"

namespace quensel::regs {

bool BlockHolds(std::span<const std::uint16_t> words) {
  // No checksum word to check; one lone word sums to 0 and fails too.
  if (words.empty()) return false;
  BlockChecksum sum;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) sum.Add(words[i]);
  return sum.Holds(words.back());
}

}  // namespace quensel::regs
