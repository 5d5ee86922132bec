/*
 * Keeps copies of the controller data file in a folder next to it. KeepBeforeBackup stores the raw
 * bytes. KeepCompleteBackup first writes tool, version, time, controller and port keys into the
 * origin section of a copy. Both go through Keep, which reuses an identical file already in the
 * folder or creates a new time-stamped name. Every kept path is appended to kept_. Failures are
 * logged through log_ and returned as false, and the data file itself is never changed.
 */
#include "data/backup_history.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/profile_text.h"
#include "version/version.h"

namespace quensel {
namespace {

// The tool name and version are written into each complete backup's origin section.
constexpr std::string_view kToolName = "Quensel";
constexpr std::string_view kToolVersion = kVersion;

// More kept copies of one kind within one second than anyone makes by hand.
constexpr int kMaxSuffix = 1000;

// "20260314-092653": sorts as the time does.
std::string NameStamp(const LocalTime& t) {
  // The 15-character stamp fits in 32 bytes; snprintf would truncate instead of overflowing if a
  // field were wider.
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// "2026-03-14 09:26:53"
std::string TimeText(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace

// Backslash is the separator only when the folder has a backslash and no slash. For example,
// "C:\Quensel" gives "C:\Quensel\name", and "/home/t/" gets just the name appended.
std::string BackupHistory::PathIn(const std::string& folder, std::string_view name) {
  const char separator =
      folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string path = folder;
  if (path.empty() || path.back() != separator) path += separator;
  return path + std::string(name);
}

// "/home/t/Quensel/zlk.ini" gives "/home/t/Quensel/" followed by kFolderName; a bare file name
// gives kFolderName relative to the working directory.
std::string BackupHistory::FolderFor(const std::string& dataPath) {
  const std::size_t end = dataPath.find_last_of("/\\");
  if (end == std::string::npos) return std::string(kFolderName);
  return dataPath.substr(0, end + 1) + std::string(kFolderName);
}

// There are three outcomes: the bytes; nullopt with failed false when the file is absent; or
// nullopt with failed true, already logged, for any other read failure.
std::optional<std::string> BackupHistory::ReadDataFile(const std::string& dataPath, bool& failed) {
  Expected<std::string> bytes = files_.ReadWhole(dataPath);
  failed = false;
  if (bytes) return std::move(bytes).Value();
  if (bytes.failure().kind != FailureKind::kAbsent) {
    log_.Line("Keeping a copy of " + dataPath +
              " failed: reading it: " + Describe(bytes.failure()));
    failed = true;
  }
  return std::nullopt;
}

// Returns true when there is no data file yet, because there is nothing to lose.
bool BackupHistory::KeepBeforeBackup(const std::string& dataPath) {
  bool failed = false;
  const std::optional<std::string> bytes = ReadDataFile(dataPath, failed);
  if (!bytes) return !failed;  // no file yet: nothing to lose
  return Keep(dataPath, "before-backup", wallClock_.Now(), *bytes);
}

bool BackupHistory::KeepCompleteBackup(const std::string& dataPath, const BackupOrigin& origin) {
  bool failed = false;
  const std::optional<std::string> bytes = ReadDataFile(dataPath, failed);
  // A complete backup requires the file. Absence is logged here, other failures in ReadDataFile,
  // and both return false.
  if (!bytes) {
    if (!failed) log_.Line("Keeping a copy of " + dataPath + " failed: the file is not there");
    return false;
  }
  // One `now` serves both the TIME key and the file name, so the two agree.
  const LocalTime now = wallClock_.Now();
  const std::pair<std::string_view, std::string> keys[] = {
      {"TOOL", std::string(kToolName)},
      {"VERSION", std::string(kToolVersion)},
      {"TIME", TimeText(now)},
      {"CONTROLLER", origin.controller},
      {"PORT", origin.port},
  };
  // The keys are applied in order to a working copy; a key that cannot be written leaves the copy
  // as it was.
  std::string copy = *bytes;
  for (const auto& [key, value] : keys) {
    std::optional<std::string> next =
        profile_text::WriteKey(copy, kOriginSection, key, value, codePage_);
    if (!next) {
      // An identity that cannot stand in the file is left out; the backup itself is whole.
      std::string line = "Keeping a copy of " + dataPath + ": ";
      line += key;
      line += " \"" + value + "\" cannot stand in the file and is left out";
      log_.Line(line);
      continue;
    }
    copy = std::move(*next);
  }
  return Keep(dataPath, "backup", now, copy);
}

bool BackupHistory::Keep(const std::string& dataPath, std::string_view kind, const LocalTime& now,
                         const std::string& bytes) {
  const std::string folder = FolderFor(dataPath);
  const auto fail = [&](const std::string& why) {
    log_.Line("Keeping a copy of " + dataPath + " in " + folder + " failed: " + why);
    return false;
  };
  const Expected<Done> made = files_.MakeFolder(folder);
  if (!made) return fail("making the folder: " + Describe(made.failure()));
  // The folder is listed once; the names serve both the duplicate search and the choice of a free
  // name.
  const Expected<std::vector<std::string>> listed = files_.ListFolder(folder);
  if (!listed) return fail("listing the folder: " + Describe(listed.failure()));
  const std::vector<std::string>& names = listed.Value();

  // A state kept already is not kept twice. Only a file of the folder's own counts: a link
  // there (to the data file itself, say) keeps nothing. Sizes first, so that a large
  // stranger in the folder is never read.
  for (const std::string& name : names) {
    const std::string path = PathIn(folder, name);
    const Expected<std::uint64_t> size = files_.RegularFileSize(path);
    // A missing, non-regular or differently sized entry is skipped without reading it.
    if (!size || size.Value() != bytes.size()) continue;
    const Expected<std::string> kept = files_.ReadWhole(path);
    if (kept && kept.Value() == bytes) {
      // A reused copy is recorded in kept_ just like a new one.
      kept_.push_back(path);
      return true;
    }
  }

  // For example, kind "backup" at 2026-03-14 09:26:53 gives "zlk-20260314-092653-backup.ini", then
  // "...-backup-2.ini", and so on up to "-1000".
  const std::string base = "zlk-" + NameStamp(now) + "-" + std::string(kind);
  for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
    const std::string name = base + (suffix == 1 ? "" : "-" + std::to_string(suffix)) + ".ini";
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const std::string path = PathIn(folder, name);
    // CreateNew does not overwrite, so a name created since the listing fails with kExists and the
    // loop moves on to the next suffix.
    const Expected<Done> created = files_.CreateNew(path, bytes);
    if (created) {
      kept_.push_back(path);
      return true;
    }
    // Taken meanwhile (another instance in the same folder): the next suffix.
    if (created.failure().kind != FailureKind::kExists) {
      return fail("writing " + name + ": " + Describe(created.failure()));
    }
  }
  // Reached only when all 1000 names for this second and kind exist.
  return fail("every name for " + base + " is taken");
}

}  // namespace quensel
