#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/backup_history.h"
#include "data/profile_file.h"
#include "data/register_map.h"

namespace quensel {

class DataFileAt;

// "ADR_2800": the key a register's value is kept under in its block's section.
std::string KeyFor(std::uint16_t address);

// One register's word as a backup writes it into its block's section.
struct ModelWord {
  std::string_view section;
  std::uint16_t address = 0;
  std::uint16_t word = 0;
};

// The backup data files ("zlk.ini" and its copies): how keys and values are spelt, and how
// a missing key is recognised. Which file a run works on is named once, where the run is
// assembled (DataFileAt); the procedures reach a file only through that. Each access reads
// or writes one key; no handle is held.
class DataFile {
 public:
  // A 16-bit register (unsigned text) or a 32-bit value (signed).
  enum class Width { kWord, kLong };

  DataFile(FileStore& files, DiagnosticLog& log, const CodePage& codePage = CodePage::Utf8())
      : files_(files), log_(log), codePage_(codePage), profile_(files, log, codePage) {}

  // From now on a backup keeps copies of the file in the history folder beside it, named
  // and stamped by `wallClock` (see BackupHistory). Without this call nothing is kept.
  void KeepHistory(WallClock& wallClock) { history_.emplace(files_, log_, wallClock, codePage_); }

  // The paths of the copies the history kept since the last call (BackupHistory::TakeKept).
  std::vector<std::string> TakeKeptCopies() {
    return history_ ? history_->TakeKept() : std::vector<std::string>{};
  }

  // zlk.ini in the current directory as it is now; empty when no path can be formed.
  std::string Path();
  // The file at `path`, read and written through this.
  DataFileAt At(std::string path);

  static std::int32_t Convert(std::string_view text);
  static std::uint16_t ConvertWord(std::string_view text) {
    return static_cast<std::uint16_t>(Convert(text));
  }

 private:
  friend class DataFileAt;

  bool KeepBeforeBackup(const std::string& path) {
    return !history_ || (!path.empty() && history_->KeepBeforeBackup(path));
  }
  bool KeepCompleteBackup(const std::string& path, const BackupOrigin& origin) {
    return !history_ || (!path.empty() && history_->KeepCompleteBackup(path, origin));
  }
  bool Write(const std::string& path, std::string_view section, std::uint16_t address,
             std::uint32_t value, Width width);
  bool WriteWords(const std::string& path, std::span<const ModelWord> words);
  std::unique_ptr<WriterHold> HoldForWriting(const std::string& path);
  std::optional<std::string> Read(const std::string& path, std::string_view section,
                                  std::uint16_t address);
  bool BlockHolds(const std::string& path, const regs::ModelBlock& block);
  bool ModelBlocksHold(const std::string& path);
  bool ParametersOverridden(const std::string& path);
  bool SetParametersOverridden(const std::string& path, bool overridden);

  FileStore& files_;
  DiagnosticLog& log_;
  const CodePage& codePage_;
  ProfileFile profile_;
  std::optional<BackupHistory> history_;
};

// The data file at the one path a run works on. An empty path (none could be formed)
// reads as missing and takes no write.
class DataFileAt {
 public:
  DataFileAt(DataFile& file, std::string path) : file_(file), path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // Another file, read and written as this one (a copy that verify is asked to compare with).
  DataFileAt At(std::string path) const { return file_.At(std::move(path)); }

  // Before a backup writes its first key: the file as it is, kept. False when it could
  // not be kept; the backup must then write nothing.
  bool KeepBeforeBackup() { return file_.KeepBeforeBackup(path_); }
  // After a backup's last key: the new file, kept with where it came from.
  bool KeepCompleteBackup(const BackupOrigin& origin) {
    return file_.KeepCompleteBackup(path_, origin);
  }

  // Makes this run the one writer of the file (and of the history beside it) until the
  // hold is destroyed, and checks that the file can be written. Null, after telling the log
  // why (another run holds the folder, or the file cannot be written), when not.
  std::unique_ptr<WriterHold> HoldForWriting() { return file_.HoldForWriting(path_); }

  // Every word under its key, in one replace of the whole file: afterwards the file holds
  // all of them or is as it was. False when the file did not take them.
  bool WriteWords(std::span<const ModelWord> words) { return file_.WriteWords(path_, words); }

  // Writes "ADR_%04x" = "%d" into the section; false when the file did not take it.
  bool Write(std::string_view section, std::uint16_t address, std::uint32_t value,
             DataFile::Width width) {
    return file_.Write(path_, section, address, value, width);
  }
  // The key's text, or nullopt when the key (or its section, or the file) is missing.
  std::optional<std::string> Read(std::string_view section, std::uint16_t address) {
    return file_.Read(path_, section, address);
  }

  // Every key of the block present and the checksum rule holding.
  bool BlockHolds(const regs::ModelBlock& block) { return file_.BlockHolds(path_, block); }
  // ACT1, ACT2, MOT in that order; the first failure ends it.
  bool ModelBlocksHold() { return file_.ModelBlocksHold(path_); }

  // Whether a home position adjustment has overridden the controller's parameters and not
  // yet put the saved ones back. Kept in the file, in a section of its own, so that it
  // outlives a run that stopped half-way (or a killed process).
  bool ParametersOverridden() { return file_.ParametersOverridden(path_); }
  bool SetParametersOverridden(bool overridden) {
    return file_.SetParametersOverridden(path_, overridden);
  }

 private:
  DataFile& file_;
  std::string path_;
};

}  // namespace quensel
