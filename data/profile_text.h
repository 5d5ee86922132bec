#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

// The INI (private profile) file format as the Windows profile functions read and write it,
// as pure functions on a file's bytes, so that files written or hand-edited on Windows
// read the same here. Names and values passed in and out are UTF-8. A file without a
// byte-order mark is in the system's 8-bit code page (`codePage`), as Windows reads it.
namespace quensel::profile_text {

// A profile read gives back at most this many characters, counted as UTF-16 code units
// as the Windows functions count them.
inline constexpr std::size_t kMaxResultChars = 255;

// The value of the key in the file's bytes (whole, quotes removed), or nullopt when the
// section or the key is not there. Spaces around the names given are not part of them
// (" ACT1 " finds [ACT1]); tabs are ("\tACT1" does not).
std::optional<std::string> FindValue(std::string_view file, std::string_view section,
                                     std::string_view key,
                                     const CodePage& codePage = CodePage::Utf8());

// What one profile read returns: the key's value, or `defaultText` without its trailing
// spaces when it is missing (spaces only give ""; a tab at its end stays), either cut to
// kMaxResultChars.
std::string ReadKey(std::string_view file, std::string_view section, std::string_view key,
                    std::string_view defaultText, const CodePage& codePage = CodePage::Utf8());

// The file's bytes after setting the key (`file` empty for a file that does not exist yet).
// nullopt when the names or the value cannot stand in a profile line as given (empty
// names, line breaks, "=" in a key, "]" in a section, white space at a name's ends) or,
// for a UTF-16 file, are not valid UTF-8, or, for a file in a code page other than UTF-8,
// have no form in it, or the file's own text does not come back byte for byte through it
// (its bytes outside the changed line would be lost).
std::optional<std::string> WriteKey(std::string_view file, std::string_view section,
                                    std::string_view key, std::string_view value,
                                    const CodePage& codePage = CodePage::Utf8());

// `text` cut to kMaxResultChars, never inside a character.
std::string CutToMaxChars(std::string_view text);

}  // namespace quensel::profile_text
