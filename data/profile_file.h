#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/diagnostic_log.h"
#include "platform/file_store.h"

namespace quensel {

// An INI (private profile) file read or written one key at a time, as the Windows profile
// functions do it, on top of the system's file store. Every call reads the whole file;
// every write replaces it whole. Texts are UTF-8. A failure of the store is told to the
// diagnostic log with the path and the reason; the caller sees only the result.
class ProfileFile {
 public:
  // `codePage`: how the system reads a file without a byte-order mark.
  ProfileFile(FileStore& files, DiagnosticLog& log, const CodePage& codePage = CodePage::Utf8())
      : files_(files), log_(log), codePage_(codePage) {}

  // The process's current directory; empty when it cannot be read.
  std::string CurrentDirectory();

  // The key's value, or `defaultText` when the file, the section or the key is missing
  // (or the file cannot be read); either comes back cut to 255 characters.
  std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultText);

  // Sets the key, creating the file and the section when needed. True only when the new
  // file is in place and on disk. On false the file is whole: as it was before the call,
  // or (only when the final flush to disk failed) already the new one.
  bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value);

  // One key of a write of many.
  struct Entry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
  };
  // Sets every key in one replace of the file, as WriteString sets one: the file afterwards
  // holds all of them or none. False (the file as it was) when one cannot stand in it.
  bool WriteStrings(const std::string& path, std::span<const Entry> entries);

 private:
  FileStore& files_;
  DiagnosticLog& log_;
  const CodePage& codePage_;
};

}  // namespace quensel
