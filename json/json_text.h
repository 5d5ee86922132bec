#pragma once

#include <string>
#include <string_view>

namespace quensel {

// `text` as a JSON string, quotes included, that is valid UTF-8 whatever `text` holds. The
// quote, the backslash and the control characters are escaped as JSON does (DEL, the C1
// controls, U+2028 and U+2029 as "\uNNNN" too); valid UTF-8 is kept as it is. A byte that
// is not part of valid UTF-8 becomes, in the string's value, the diagnostic log's "\xNN"
// (two lower-case hex digits). So that this can be undone, a run of backslashes of `text`
// that stands before such a byte, or before "x" and two lower-case hex digits, is doubled
// in the value. Undoing it: in a run of n backslashes followed by "x" and two lower-case hex
// digits, n / 2 (rounded down) backslashes are text, and for odd n the last one with its
// "xNN" is the byte NN; every other backslash is text. Most texts, Windows paths among
// them, keep their backslashes as they are.
std::string JsonString(std::string_view text);

}  // namespace quensel
