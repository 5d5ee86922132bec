#pragma once

#include "platform/profile_file.h"

namespace quensel {

// The data file on Linux. Reads parse the whole file; a write never changes the file in
// place: the new contents go to a temporary file in the same folder, which is flushed to
// disk and renamed over the old one, so that a crash or power loss at any moment leaves
// either the old file or the new one, complete. Paths have no length limit of their own.
class LinuxProfileFile final : public ProfileFile {
 public:
  std::string CurrentDirectory() override;
  std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultText) override;
  bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value) override;
};

}  // namespace quensel
