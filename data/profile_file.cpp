/*
 * Reads and writes single INI keys by fetching the whole file from the FileStore and handing its
 * bytes to profile_text to parse or edit. A write goes through the store's Rewrite, whose callback
 * gets the current bytes (nullopt when there is no file) and returns new bytes, or nullopt to
 * leave the file as it is. Store failures and refused keys are logged here; callers see only a
 * text or a bool.
 */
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
  // A missing file is an ordinary case and is not logged; any other failure is logged and then
  // reads as an empty file, so the default comes back.
  if (!bytes && bytes.failure().kind != FailureKind::kAbsent) {
    // Read as missing, as the Windows functions do; the reason is worth a line.
    log_.Line("Reading " + path + " failed: " + Describe(bytes.failure()));
  }
  return profile_text::ReadKey(bytes ? std::string_view(bytes.Value()) : std::string_view(),
                               section, key, defaultText, codePage_);
}

bool ProfileFile::WriteString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view value) {
  const Entry entry{section, key, value};
  return WriteStrings(path, std::span<const Entry>(&entry, 1));
}

bool ProfileFile::WriteStrings(const std::string& path, std::span<const Entry> entries) {
  // An empty list touches neither the file nor the log.
  if (entries.empty()) return true;
  const Entry* refused = nullptr;
  const Expected<Done> written = files_.Rewrite(
      path, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        // Entries are applied in order to one buffer, so when two name the same key the later
        // value stands.
        std::string bytes = current ? *current : std::string();
        for (const Entry& entry : entries) {
          std::optional<std::string> next =
              profile_text::WriteKey(bytes, entry.section, entry.key, entry.value, codePage_);
          // One refused entry drops them all: the callback gives back nothing, and the file is
          // left as it was.
          if (!next) {
            refused = &entry;
            return std::nullopt;
          }
          bytes = std::move(*next);
        }
        // An unchanged existing file is left as it is; a new one is created even if empty.
        if (current && bytes == *current) return std::nullopt;
        return bytes;
      });
  // Named by its first key, or by the key that could not stand in the file.
  const Entry& named = refused != nullptr ? *refused : entries.front();
  const std::string what = path + " [" + std::string(named.section) + "] " +
                           std::string(named.key) +
                           (entries.size() > 1 && refused == nullptr
                                ? " and " + std::to_string(entries.size() - 1) + " keys more"
                                : "");
  if (!written) {
    log_.Line("Writing " + what + " failed: " + Describe(written.failure()));
    return false;
  }
  if (refused != nullptr) {
    log_.Line("Writing " + what + " refused: the name or the value cannot stand in the file");
    return false;
  }
  return true;
}

}  // namespace quensel
