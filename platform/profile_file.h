#pragma once

#include <string>
#include <string_view>

namespace quensel {

// What the data file needs of the operating system: where the process stands, and one
// key of an INI (private profile) file read or written at a time. No handle is held
// between calls. Texts are UTF-8.
class ProfileFile {
 public:
  virtual ~ProfileFile() = default;

  // The process's current directory; empty when it cannot be read.
  virtual std::string CurrentDirectory() = 0;

  // The key's value, or `defaultText` when the file, the section or the key is missing
  // (or the file cannot be read); either comes back cut to 255 characters.
  virtual std::string ReadString(const std::string& path, std::string_view section,
                                 std::string_view key, std::string_view defaultText) = 0;

  // Sets the key, creating the file and the section when needed. True only when the new
  // file is in place and on disk. On false the file is whole: as it was before the call,
  // or (only when the final flush to disk failed) already the new one.
  virtual bool WriteString(const std::string& path, std::string_view section,
                           std::string_view key, std::string_view value) = 0;
};

}  // namespace quensel
