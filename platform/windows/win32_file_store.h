#pragma once

#include "platform/file_store.h"

namespace quensel::windows_platform {

// Files on Windows, with UTF-16 paths throughout. A rewrite never changes the file in
// place: the new contents go to a new file in the same folder, which is flushed to disk
// and moved over the old one with replace-existing and write-through, so that a crash or
// a power cut leaves either the old file or the new one, complete. On failure the
// temporary file is deleted.
//
// A file with the read-only attribute is never replaced (Windows' own profile functions
// refuse it too, while a plain move would replace it under Wine); a folder or a device in
// the place of the file is left alone; a symbolic link is written through to the file it
// leads to.
class Win32FileStore final : public FileStore {
 public:
  Expected<std::string> CurrentDirectory() override;
  Expected<std::string> ReadWhole(const std::string& path) override;
  Expected<Done> Rewrite(const std::string& path, const Edit& edit) override;
  Expected<Done> MakeFolder(const std::string& path) override;
  Expected<std::uint64_t> RegularFileSize(const std::string& path) override;
  Expected<std::vector<std::string>> ListFolder(const std::string& path) override;
  // Written to a temporary file beside it, flushed, and moved to the name without
  // replace-existing, so that another file of that name is never overwritten.
  Expected<Done> CreateNew(const std::string& path, std::string_view bytes) override;
  // A hidden lock file beside the data file, open without sharing and deleted on close.
  Expected<std::unique_ptr<WriterHold>> HoldForWriting(const std::string& path) override;
  // LockFileEx on the file for the time of the append.
  Expected<Done> AppendLine(const std::string& path, const AppendText& text) override;
};

}  // namespace quensel::windows_platform
