#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace quensel {

// Held by a run that will write a data file, from before its first write to after its last:
// while it lives, no other run (in this process or another) can hold the same folder. Let go
// when destroyed, and by the system when the process ends, however it ends.
class WriterHold {
 public:
  virtual ~WriterHold() = default;
};

// What the data file needs of the operating system, as bytes: where the process stands,
// a whole file read, a whole file replaced, and the folder of kept copies beside it. The file's
// format is none of its business. Paths are UTF-8. No handle is held between calls, but for
// a writer's hold.
class FileStore {
 public:
  virtual ~FileStore() = default;

  // The process's current directory, absolute.
  virtual Expected<std::string> CurrentDirectory() = 0;

  // The file's bytes. kAbsent when there is no file; kNotARegularFile for a device, a FIFO
  // or a folder, which is never opened.
  virtual Expected<std::string> ReadWhole(const std::string& path) = 0;

  // Given the file's current bytes (nullopt when there is no file yet), the new bytes, or
  // nullopt to leave the file as it is.
  using Edit = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;

  // Reads the file, hands its bytes to `edit` and puts what comes back in its place,
  // atomically and durably: whatever happens, the file is afterwards either the old one
  // or the new one, whole, and the call reports success only once the new one is on disk.
  // A file that may not be written (read-only) or is no regular file fails before `edit`
  // is called; a link is written through to the file it leads to. Nothing else is left
  // behind in the folder. On failure the old file is intact (or, only when the final
  // flush to disk failed, already the new one).
  virtual Expected<Done> Rewrite(const std::string& path, const Edit& edit) = 0;

  // Creates the folder when it is not there (its parent must be), durably. Success also
  // when a folder of that name exists already; anything else of that name fails.
  virtual Expected<Done> MakeFolder(const std::string& path) = 0;

  // The size of the regular file that `path` names itself: kNotARegularFile for a link
  // (which is not followed), a folder or a device. Nothing is opened.
  virtual Expected<std::uint64_t> RegularFileSize(const std::string& path) = 0;

  // The names of everything in the folder but "." and "..", in no particular order.
  virtual Expected<std::vector<std::string>> ListFolder(const std::string& path) = 0;

  // Writes a file that does not exist yet, atomically and durably, and never over another:
  // whatever happens, the name afterwards either does not exist or holds all of `bytes`,
  // and the call reports success only once they are on disk. kExists when the name is
  // taken. Nothing else is left behind in the folder.
  virtual Expected<Done> CreateNew(const std::string& path, std::string_view bytes) = 0;

  // The text to append, given whether the file's last line lacks its line end (a write cut
  // short); see AppendLine.
  using AppendText = std::function<std::string(bool endsMidLine)>;

  // Appends `text(...)` to the regular file at `path` (made when missing) with one write,
  // flushed to disk before the call reports success, while holding the file exclusively
  // against every other appender, so that lines of two runs never interleave. A link or
  // anything but a regular file is refused (kNotARegularFile).
  virtual Expected<Done> AppendLine(const std::string& path, const AppendText& text) = 0;

  // Makes the caller the one writer of the file at `path` and of everything beside it (the
  // folder it is named in: the history is kept there too), and checks that the file could
  // be rewritten now, as Rewrite would check it, without changing anything. kHeldByAnotherRun
  // while another hold on the folder lives.
  virtual Expected<std::unique_ptr<WriterHold>> HoldForWriting(const std::string& path) = 0;
};

}  // namespace quensel
