#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quensel {

// `text` with every control character written as an escape, so that a diagnostic line
// stays one line, and reaches a terminal without a cursor movement or colour change, however
// the outside texts in it were made (paths, names, device identities, the environment):
// "\n", "\r", "\t" and "\xNN" for the other C0 controls and DEL, "\uNNNN" for the C1
// controls and the line and paragraph separators U+2028 and U+2029, and "\xNN" for each
// byte that is not part of valid UTF-8. A backslash stays as it is: Windows paths and
// device ids are full of them, and support people read them as they are.
std::string EscapeControlCharacters(std::string_view text);

// The length of the valid UTF-8 sequence that begins at `text[i]` (1 for ASCII), with its
// code point in `codePoint`; 0 when the byte there begins none (overlong forms, surrogates
// and values past U+10FFFF included), or when `i` is past the end.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, std::uint32_t& codePoint);

}  // namespace quensel
