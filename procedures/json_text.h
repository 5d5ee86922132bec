#pragma once

#include <string>
#include <string_view>

namespace quensel {

// `text` (UTF-8) as a JSON string, quotes included: the quote, the backslash and every
// control character escaped; other bytes, UTF-8 sequences among them, kept as they are.
std::string JsonString(std::string_view text);

}  // namespace quensel
