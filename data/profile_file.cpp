#include "data/profile_file.h"

#include <optional>

#include "data/profile_text.h"

namespace quensel {

std::string ProfileFile::CurrentDirectory() {
  Expected<std::string> folder = files_.CurrentDirectory();
  if (!folder) {
    log_.Line("Finding the current directory failed: " + Describe(folder.failure()));
    return {};
  }
  return std::move(folder).Value();
}

std::string ProfileFile::ReadString(const std::string& path, std::string_view section,
                                    std::string_view key, std::string_view defaultText) {
  const Expected<std::string> bytes = files_.ReadWhole(path);
  if (!bytes && bytes.failure().kind != FailureKind::kAbsent) {
    // Read as missing, as the Windows functions do; the reason is worth a line.
    log_.Line("Reading " + path + " failed: " + Describe(bytes.failure()));
  }
  return profile_text::ReadKey(bytes ? std::string_view(bytes.Value()) : std::string_view(),
                               section, key, defaultText, codePage_);
}

bool ProfileFile::WriteString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view value) {
  bool refused = false;
  const Expected<Done> written = files_.Rewrite(
      path, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        const std::string_view old = current ? std::string_view(*current) : std::string_view();
        std::optional<std::string> bytes =
            profile_text::WriteKey(old, section, key, value, codePage_);
        if (!bytes) {
          refused = true;
          return std::nullopt;
        }
        // An unchanged existing file is left as it is; a new one is created even if empty.
        if (current && *bytes == *current) return std::nullopt;
        return bytes;
      });
  if (!written) {
    log_.Line("Writing " + path + " [" + std::string(section) + "] " + std::string(key) +
              " failed: " + Describe(written.failure()));
    return false;
  }
  if (refused) {
    log_.Line("Writing " + path + " [" + std::string(section) + "] " + std::string(key) +
              " refused: the name or the value cannot stand in the file");
    return false;
  }
  return true;
}

}  // namespace quensel
