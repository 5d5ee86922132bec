/*
 * Reads, writes and locks files through Win32, with each UTF-8 path widened to UTF-16 on entry.
 * Whole-file writes (Rewrite, CreateNew) never change the target in place: WriteThroughTemporary
 * fills a private temporary beside it, flushes and closes it, then moves it onto the target, and
 * deletes it on failure. Rewrite first resolves a link, so that the link's final target is the
 * file replaced. HoldForWriting keeps other runs out with an unshared lock file, and AppendLine
 * orders appends with a byte-range lock. Win32 errors become failures through
 * FailureFromLastError, judged as a file's.
 */
#include "platform/windows/win32_file_store.h"

#include <windows.h>

#include <limits>
#include <memory>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32_failure.h"

namespace quensel::windows_platform {
namespace {

// Others may read, write, delete or rename the file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns one handle; INVALID_HANDLE_VALUE, which CreateFileW returns on failure, means it holds
// none.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // False when closing failed (the last data may not have reached the file).
  bool Close() {
    if (!Valid()) return true;
    const bool ok = CloseHandle(handle_) != 0;
    // Reset so that the destructor's Close does not close the handle a second time.
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// Judged as a file's failure, so access denied means permission denied, not a port held elsewhere.
SystemFailure Failed(DWORD error) { return FailureFromLastError(error, Resource::kFile); }

// GetLastError(), or `fallback` when a call failed without setting it.
SystemFailure LastFailure(DWORD fallback = ERROR_GEN_FAILURE) {
  const DWORD error = GetLastError();
  return Failed(error == ERROR_SUCCESS ? fallback : error);
}

// The file's bytes through an open handle; only a file on disk is read.
Expected<std::string> ReadAll(HANDLE file) {
  // Pipes and character devices such as NUL or COM1 are refused.
  if (GetFileType(file) != FILE_TYPE_DISK) return Failed(ERROR_BAD_FILE_TYPE);
  std::string bytes;
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof(chunk), &got, nullptr)) return LastFailure(ERROR_READ_FAULT);
    if (got == 0) return bytes;
    bytes.append(chunk, got);
  }
}

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Where `path` finally leads when it is a symbolic link (or a chain of them); `path`
// itself otherwise.
Expected<std::wstring> FinalPath(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  // Access 0 only queries the file; without FILE_FLAG_OPEN_REPARSE_POINT the open follows the
  // link, and it fails if the link's end is missing.
  const UniqueHandle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return LastFailure();
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastFailure();
    // A fitting result is the length without the terminator; a short buffer yields the size needed
    // with it, so length < size means the path is complete.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

// A new, empty file beside `target` that no one else has: "<name>.<process>-<n>.tmp".
Expected<std::wstring> CreateTemporaryBeside(const std::wstring& target, HANDLE& handle) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++counter) + L".tmp";
    // CREATE_NEW refuses an existing name, and share mode 0 keeps every other opener out.
    handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return temporary;
    const DWORD error = GetLastError();
    // Only a name clash moves on to the next number; any other error ends the search.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Failed(error);
  }
  // ERROR_FILE_EXISTS has no case in FailureFromLastError, so 100 clashes report an I/O error.
  return Failed(ERROR_FILE_EXISTS);
}

Expected<Done> WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // At most 2147483647 bytes go to each call; a short write leaves the rest for the next pass of
    // the loop.
    constexpr std::size_t kLargest = std::numeric_limits<DWORD>::max() / 2;
    const DWORD chunk = static_cast<DWORD>(bytes.size() > kLargest ? kLargest : bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
      return LastFailure(ERROR_WRITE_FAULT);
    // A call that succeeds but writes nothing would loop forever, so it counts as a failure.
    if (written == 0) return Failed(ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
  return Done{};
}

// The new contents in a temporary file, flushed, then moved to `target`: over it with
// `moveFlags` holding MOVEFILE_REPLACE_EXISTING, only where there is none without.
Expected<Done> WriteThroughTemporary(const std::wstring& target, std::string_view bytes,
                                     DWORD moveFlags) {
  HANDLE raw = INVALID_HANDLE_VALUE;
  const Expected<std::wstring> temporary = CreateTemporaryBeside(target, raw);
  if (!temporary) return temporary.failure();
  UniqueHandle file(raw);
  Expected<Done> result = WriteAll(file.get(), bytes);
  // Flushed so the contents are on disk before the name points at them.
  if (result && !FlushFileBuffers(file.get())) result = LastFailure(ERROR_WRITE_FAULT);
  // Closed before the move: the temporary was opened without sharing, and both the move and the
  // delete need that handle gone. An earlier failure is kept over this one.
  if (!file.Close() && result) result = LastFailure(ERROR_WRITE_FAULT);
  if (result &&
      !MoveFileExW(temporary.Value().c_str(), target.c_str(), moveFlags | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    // With moveFlags 0, an existing target stops the move, and that is reported as kExists.
    result = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                 ? Expected<Done>(SystemFailure{FailureKind::kExists, static_cast<int>(error)})
                 : LastFailure(ERROR_WRITE_FAULT);
  }
  // Any failure removes the temporary and leaves the target as it was.
  if (!result) DeleteFileW(temporary.Value().c_str());
  return result;
}

// The move takes the old file's place, so the target holds either the old or the new contents,
// never partial ones.
Expected<Done> ReplaceAtomically(const std::wstring& target, std::string_view bytes) {
  return WriteThroughTemporary(target, bytes, MOVEFILE_REPLACE_EXISTING);
}

// The writer's hold: a hidden file beside the data file, open with no sharing at all, so a
// second open of it (another run, in any process) fails; deleted by the system when the
// handle closes, also when the process is killed.
constexpr std::wstring_view kHoldName = L"zlk-writer.lock";

// Destroying the hold closes the lock file's handle, and FILE_FLAG_DELETE_ON_CLOSE then removes
// the file.
class LockFileHold final : public WriterHold {
 public:
  explicit LockFileHold(HANDLE file) : file_(file) {}

 private:
  UniqueHandle file_;
};

}  // namespace

Expected<std::string> Win32FileStore::CurrentDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // On success the length excludes the terminator, so it stays below the buffer size.
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return LastFailure(ERROR_PATH_NOT_FOUND);
    if (length < buffer.size()) return Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(length);  // the size needed, terminator included
  }
}

Expected<std::string> Win32FileStore::ReadWhole(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // Folders are refused up front, since opening one with CreateFileW fails as access denied; a
  // missing path falls through, so the open reports it as absent.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failed(ERROR_BAD_FILE_TYPE);
  }
  const UniqueHandle file(OpenForReading(wide));
  if (!file.Valid()) return LastFailure(ERROR_OPEN_FAILED);
  return ReadAll(file.get());
}

Expected<Done> Win32FileStore::Rewrite(const std::string& path, const Edit& edit) {
  const std::wstring wide = Widen(path);
  // An empty result means an empty or unconvertible path, which is refused as a bad name.
  if (wide.empty()) return Failed(ERROR_INVALID_NAME);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Failed(error);  // no folder, no access, a bad name
    // No file yet: edit sees nullopt, and a nullopt answer leaves the file missing.
    const std::optional<std::string> bytes = edit(std::nullopt);
    if (!bytes) return Done{};
    return ReplaceAtomically(wide, *bytes);
  }

  // Edits go to where a link finally leads, so the link itself stays in place.
  const Expected<std::wstring> target = FinalPath(wide, attributes);
  if (!target) return target.failure();
  const DWORD targetAttributes = GetFileAttributesW(target.Value().c_str());
  if (targetAttributes == INVALID_FILE_ATTRIBUTES) return LastFailure(ERROR_FILE_NOT_FOUND);
  if ((targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Failed(ERROR_BAD_FILE_TYPE);
  // A read-only file fails the write whether or not the contents would change.
  if ((targetAttributes & FILE_ATTRIBUTE_READONLY) != 0) return Failed(ERROR_FILE_READ_ONLY);

  // A file that exists but cannot be read is never replaced: its contents would be lost.
  UniqueHandle file(OpenForReading(target.Value()));
  if (!file.Valid()) return LastFailure(ERROR_OPEN_FAILED);
  const Expected<std::string> old =
      ReadAll(file.get());  // a device answers to a name too (NUL, COM1)
  if (!old) return old.failure();
  file.Close();  // the file is about to be replaced
  const std::optional<std::string> bytes = edit(old.Value());
  // A nullopt answer leaves the file untouched, not rewritten with the same bytes.
  if (!bytes) return Done{};
  return ReplaceAtomically(target.Value(), *bytes);
}

Expected<Done> Win32FileStore::MakeFolder(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return Failed(ERROR_INVALID_NAME);
  // Creates one level only: a missing parent fails as absent.
  if (CreateDirectoryW(wide.c_str(), nullptr)) return Done{};
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return Failed(error);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
  // An existing folder counts as success, so the call may be repeated; anything else under that
  // name is kExists.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return SystemFailure{FailureKind::kExists, static_cast<int>(error)};
  }
  return Done{};
}

Expected<std::uint64_t> Win32FileStore::RegularFileSize(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return Failed(ERROR_INVALID_NAME);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The link itself is read, not followed, so its own attributes are the ones checked below.
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return LastFailure(ERROR_FILE_NOT_FOUND);
  }
  // A link (a reparse point) counts as no file of its own; so do folders and devices.
  if ((data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Failed(ERROR_BAD_FILE_TYPE);
  }
  // For example, high 1 and low 5 give 4294967301 bytes.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Expected<std::vector<std::string>> Win32FileStore::ListFolder(const std::string& path) {
  const std::wstring pattern = Widen(path) + L"\\*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return LastFailure(ERROR_PATH_NOT_FOUND);
  std::vector<std::string> names;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
    if (!FindNextFileW(search, &found)) {
      error = GetLastError();
      break;
    }
  }
  FindClose(search);
  // Only ERROR_NO_MORE_FILES ends the search normally; any other error drops the names gathered so
  // far.
  if (error != ERROR_NO_MORE_FILES) return Failed(error);
  return names;
}

Expected<Done> Win32FileStore::CreateNew(const std::string& path, std::string_view bytes) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return Failed(ERROR_INVALID_NAME);
  // With moveFlags 0, an existing file is never overwritten but reported as kExists, and a new
  // file appears only once complete.
  return WriteThroughTemporary(wide, bytes, 0);
}

Expected<std::unique_ptr<WriterHold>> Win32FileStore::HoldForWriting(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return Failed(ERROR_INVALID_NAME);
  const std::size_t separator = wide.find_last_of(L"\\/");
  // For example, "data\zlk.db" gives "data\zlk-writer.lock", and a bare "zlk.db" gives
  // ".\zlk-writer.lock".
  const std::wstring folder = separator == std::wstring::npos ? L"." : wide.substr(0, separator);
  const std::wstring lockPath = folder + L"\\" + std::wstring(kHoldName);
  // Share mode 0 makes any second open fail with ERROR_SHARING_VIOLATION; OPEN_ALWAYS takes over
  // an existing lock file that no one holds open.
  const HANDLE file =
      CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return SystemFailure{FailureKind::kHeldByAnotherRun, static_cast<int>(error)};
    }
    return Failed(error);  // a folder that takes no new file cannot take the data file either
  }
  // Taken before the check so that the check runs under the hold; if the check fails, destroying
  // the hold releases the lock file.
  auto hold = std::make_unique<LockFileHold>(file);
  // Rewrite's own checks (read-only, no regular file, unreadable), changing nothing.
  const Expected<Done> checked =
      Rewrite(path, [](const std::optional<std::string>&) { return std::optional<std::string>(); });
  if (!checked) return checked.failure();
  return std::unique_ptr<WriterHold>(std::move(hold));
}

Expected<Done> Win32FileStore::AppendLine(const std::string& path, const AppendText& text) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return Failed(ERROR_INVALID_NAME);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // Folders, links and devices are refused; a missing file passes, since OPEN_ALWAYS creates it.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Failed(ERROR_BAD_FILE_TYPE);
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end; GENERIC_READ is for
  // reading the last byte. Others may open the file too, so the lock below orders the appends.
  UniqueHandle file(CreateFileW(wide.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return LastFailure(ERROR_OPEN_FAILED);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Failed(ERROR_BAD_FILE_TYPE);
  // Held until unlocked below (or the handle closes): another run's append waits for it.
  OVERLAPPED whole{};
  // Exclusive over the widest range from offset 0; without LOCKFILE_FAIL_IMMEDIATELY, the call
  // waits for the current holder.
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return LastFailure(ERROR_LOCK_VIOLATION);
  }
  // Every return after the lock passes through this, so the range is always unlocked.
  const auto unlockAfter = [&](Expected<Done> result) {
    OVERLAPPED all{};
    UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &all);
    return result;
  };
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return unlockAfter(LastFailure());
  bool endsMidLine = false;
  if (size.QuadPart > 0) {
    OVERLAPPED at{};
    // The last byte's offset is split into the OVERLAPPED halves: a 10-byte file reads at Offset
    // 9, OffsetHigh 0.
    const auto offset = static_cast<ULONGLONG>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    char last = 0;
    DWORD got = 0;
    if (!ReadFile(file.get(), &last, 1, &got, &at) || got != 1) {
      return unlockAfter(LastFailure(ERROR_READ_FAULT));
    }
    endsMidLine = last != '\n';
  }
  // Called under the lock, so no other append can change the last byte before these bytes follow
  // it.
  const std::string bytes = text(endsMidLine);
  const Expected<Done> written = WriteAll(file.get(), bytes);
  if (!written) return unlockAfter(written);
  // Flushed before unlocking, so the line is on disk when the next append proceeds.
  if (!FlushFileBuffers(file.get())) return unlockAfter(LastFailure(ERROR_WRITE_FAULT));
  return unlockAfter(Done{});
}

}  // namespace quensel::windows_platform
