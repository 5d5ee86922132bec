#pragma once

#include "platform/file_store.h"

namespace quensel::linux_platform {

// Files on Linux. A rewrite never changes the file in place: the new contents go to a
// temporary file in the same folder, which is flushed to disk and renamed over the old
// one, so that a crash or power loss at any moment leaves either the old file or the new
// one, complete. Where the file system allows it, the temporary file is nameless until a
// short-lived helper process names it and at once renames it over the old one, so a
// writer killed at any moment leaves nothing behind. Paths have no length limit of their
// own.
//
// As on Windows, a write fails and leaves the file untouched when the file is read-only
// (no write permission for this process, or no write bit at all, which also stops root)
// or is no regular file (a FIFO or a device is never opened for reading in a way that can
// block). A symbolic link is written through: the file it leads to gets the new contents,
// in that file's own folder, and the link stays. A link that leads nowhere is not followed
// into a new file: the write fails, because creating a file at whatever place a stray link
// names is the surprising (and, in a shared folder, the unsafe) choice.
class LinuxFileStore final : public FileStore {
 public:
  Expected<std::string> CurrentDirectory() override;
  Expected<std::string> ReadWhole(const std::string& path) override;
  Expected<Done> Rewrite(const std::string& path, const Edit& edit) override;
  Expected<Done> MakeFolder(const std::string& path) override;
  Expected<std::uint64_t> RegularFileSize(const std::string& path) override;
  Expected<std::vector<std::string>> ListFolder(const std::string& path) override;
  // The new file is written without a name and linked under its own at once, which never
  // replaces another file, so a writer killed at any moment leaves no part of it behind.
  Expected<Done> CreateNew(const std::string& path, std::string_view bytes) override;
  // An flock on the folder the path names. On a file system that takes no locks the hold
  // is given without one.
  Expected<std::unique_ptr<WriterHold>> HoldForWriting(const std::string& path) override;
  // An flock on the file for the time of the append; a link is not followed.
  Expected<Done> AppendLine(const std::string& path, const AppendText& text) override;
};

}  // namespace quensel::linux_platform
