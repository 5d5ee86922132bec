#pragma once

#include <string>
#include <string_view>

namespace quensel::windows_platform {

// The portable code speaks UTF-8; Windows speaks UTF-16. Invalid sequences become
// U+FFFD either way, so a conversion never fails.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace quensel::windows_platform
