#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/diagnostic_log.h"
#include "platform/file_store.h"
#include "platform/wall_clock.h"

namespace quensel {

// Where a complete backup came from, as its kept copy records it.
struct BackupOrigin {
  std::string controller;  // the controller's identity as the link found it
  std::string port;        // "COM<n>"
};

// The folder "zlk-history" beside the data file, which keeps every state of the file that a
// backup replaced ("zlk-<date>-<time>-before-backup.ini") and every complete backup
// ("zlk-<date>-<time>-backup.ini"), so that either can be brought back by copying it over
// the data file. Names sort by local time; one that is taken gets "-2", "-3", ... A copy is
// written whole and durably and never over another file; a failure is told to the log.
class BackupHistory {
 public:
  static constexpr std::string_view kFolderName = "zlk-history";
  // The copy of a complete backup records its origin here; the procedures never read it.
  static constexpr std::string_view kOriginSection = "BACKUP_ORIGIN";

  BackupHistory(FileStore& files, DiagnosticLog& log, WallClock& wallClock,
                const CodePage& codePage = CodePage::Utf8())
      : files_(files), log_(log), wallClock_(wallClock), codePage_(codePage) {}

  // Keeps the data file at `dataPath` as it is, byte for byte, before a backup changes it.
  // True when it is kept, when a file with the same bytes is kept already, or when there is
  // no data file; false when it could not be kept (nothing may then overwrite it).
  bool KeepBeforeBackup(const std::string& dataPath);

  // Keeps the data file of a backup that has just completed, with `origin` and the tool, its
  // version and the time in a section of its own.
  bool KeepCompleteBackup(const std::string& dataPath, const BackupOrigin& origin);

  // The paths of the copies that hold what was kept since the last call (a copy made, or the
  // one found holding the same bytes already), oldest first; the list starts empty again.
  std::vector<std::string> TakeKept() { return std::exchange(kept_, {}); }

  // The history folder beside the data file at `dataPath`.
  static std::string FolderFor(const std::string& dataPath);
  // `name` in `folder`, joined with the folder's own separator (a Windows path keeps its
  // backslashes).
  static std::string PathIn(const std::string& folder, std::string_view name);

 private:
  // Writes `bytes` as a new file named after the time and `kind`; false once logged.
  bool Keep(const std::string& dataPath, std::string_view kind, const LocalTime& now,
            const std::string& bytes);
  // The data file's bytes; nullopt when there is none, or after logging a failed read.
  std::optional<std::string> ReadDataFile(const std::string& dataPath, bool& failed);

  FileStore& files_;
  DiagnosticLog& log_;
  WallClock& wallClock_;
  const CodePage& codePage_;
  std::vector<std::string> kept_;
};

}  // namespace quensel
