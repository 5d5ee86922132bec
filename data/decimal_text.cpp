/*
 * Converts leading decimal text to a 32-bit integer, building the magnitude in 64 bits so that
 * input out of range clamps instead of wrapping.
 */
#include "data/decimal_text.h"

#include <limits>

namespace quensel {

std::int32_t ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMinMagnitude = kMax + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // The cap of 2147483649 lies past both ends, so no number of digits can overflow:
    // "-2147483648" gives the minimum and "99999999999" gives the maximum.
    if (magnitude > kMinMagnitude) magnitude = kMinMagnitude + 1;  // saturated; keep reading
  }
  if (negative) {
    return magnitude >= kMinMagnitude ? std::numeric_limits<std::int32_t>::min()
                                      : static_cast<std::int32_t>(-magnitude);
  }
  return magnitude > kMax ? std::numeric_limits<std::int32_t>::max()
                          : static_cast<std::int32_t>(magnitude);
}

}  // namespace quensel
