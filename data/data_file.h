#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/backup_history.h"
#include "data/profile_file.h"
#include "data/register_map.h"

namespace quensel {

// The backup data file "zlk.ini" in the process's current directory: where it lies, how
// keys and values are spelt, and how a missing key is recognised. The procedures reach the
// file only through this. Each access reads or writes one key; no handle is held.
class DataFile {
 public:
  enum class Width {
    kWord,
    kLong
  };  // a 16-bit register (unsigned text) or a 32-bit value (signed)

  DataFile(FileStore& files, DiagnosticLog& log, const CodePage& codePage = CodePage::Utf8())
      : files_(files), log_(log), codePage_(codePage), profile_(files, log, codePage) {}

  // From now on a backup keeps copies of the file in the history folder beside it, named
  // and stamped by `wallClock` (see BackupHistory). Without this call nothing is kept.
  void KeepHistory(WallClock& wallClock) { history_.emplace(files_, log_, wallClock, codePage_); }
  // Before a backup writes its first key: the file as it is, kept. False when it could
  // not be kept; the backup must then write nothing.
  bool KeepBeforeBackup(const std::string& path) {
    return !history_ || (!path.empty() && history_->KeepBeforeBackup(path));
  }
  // After a backup's last key: the new file, kept with where it came from.
  bool KeepCompleteBackup(const std::string& path, const BackupOrigin& origin) {
    return !history_ || (!path.empty() && history_->KeepCompleteBackup(path, origin));
  }

  // The current directory followed by the file name; empty when no path can be formed.
  std::string Path();

  // Writes "ADR_%04x" = "%d" into the section; false when the file did not take it.
  bool Write(const std::string& path, std::string_view section, std::uint16_t address,
             std::uint32_t value, Width width);
  // The key's text, or nullopt when the key (or its section, or the file) is missing.
  std::optional<std::string> Read(const std::string& path, std::string_view section,
                                  std::uint16_t address);

  static std::int32_t Convert(std::string_view text);
  static std::uint16_t ConvertWord(std::string_view text) {
    return static_cast<std::uint16_t>(Convert(text));
  }

  // Every key of the block present and the checksum rule holding.
  bool BlockHolds(const std::string& path, const regs::ModelBlock& block);
  // ACT1, ACT2, MOT in that order; the first failure ends it.
  bool ModelBlocksHold(const std::string& path);

  // Whether a home position adjustment has overridden the controller's parameters and not
  // yet put the saved ones back. Kept in the file, in a section of its own, so that it
  // outlives a run that stopped half-way (or a killed process).
  bool ParametersOverridden(const std::string& path);
  bool SetParametersOverridden(const std::string& path, bool overridden);

 private:
  FileStore& files_;
  DiagnosticLog& log_;
  const CodePage& codePage_;
  ProfileFile profile_;
  std::optional<BackupHistory> history_;
};

}  // namespace quensel
