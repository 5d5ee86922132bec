#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace quensel {

// What the data file needs of the operating system, as bytes: where the process stands,
// a whole file read, a whole file replaced, and the folder of kept copies beside it. The file's
// format is none of its business. Paths are UTF-8. No handle is held between calls.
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

  // The names of everything in the folder but "." and "..", in no particular order.
  virtual Expected<std::vector<std::string>> ListFolder(const std::string& path) = 0;

  // Writes a file that does not exist yet, atomically and durably, and never over another:
  // whatever happens, the name afterwards either does not exist or holds all of `bytes`,
  // and the call reports success only once they are on disk. kExists when the name is
  // taken. Nothing else is left behind in the folder.
  virtual Expected<Done> CreateNew(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace quensel
