/*
 * Reads a whole file into bytes, replaces a file atomically through a temporary file beside it,
 * and reads the current directory, each returning a Win32 error code. Handle closes its handle
 * when it leaves scope, and ReplaceWholeFile also closes it explicitly to learn whether that close
 * failed. ReplaceWholeFile resolves a link with ResolveLinks and refuses folders, read-only files
 * and devices. It then creates a temporary file with CreateTemporaryBeside, fills it with
 * WriteAll, flushes and closes it, and moves it over the target.
 */
#include "platform/windows/win32_files.h"

#include <cwchar>
#include <limits>
#include <vector>

namespace quensel::windows_platform {
namespace {

// Copying is deleted so that each handle is closed by exactly one owner.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // False when closing failed (the last data may not have reached the file).
  bool Close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// A failing call may leave the last error at ERROR_SUCCESS; the fallback keeps the result a
// failure code.
DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? fallback : error;
}

// Where a symbolic link (or junction) at `path` finally leads; `path` itself otherwise.
DWORD ResolveLinks(const std::wstring& path, DWORD attributes, std::wstring& resolved) {
  resolved = path;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return ERROR_SUCCESS;
  // No access rights and full sharing let this open succeed while others use the file, and without
  // FILE_FLAG_OPEN_REPARSE_POINT the open follows the link to its target.
  const Handle file(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastErrorOr(ERROR_OPEN_FAILED);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastErrorOr(ERROR_OPEN_FAILED);
    // A length below the buffer size is the path without its terminator; otherwise it is the size
    // needed, and the loop retries with a larger buffer.
    if (length < buffer.size()) {
      resolved.assign(buffer.data(), length);
      return ERROR_SUCCESS;
    }
    buffer.resize(length + 1);
  }
}

// A new, empty file beside `target` that no one else has: "<name>.<process>-<n>.tmp".
DWORD CreateTemporaryBeside(const std::wstring& target, std::wstring& temporary, HANDLE& handle) {
  // The process id separates processes, and the counter separates calls within one. CREATE_NEW
  // fails on a taken name, so that name is skipped, and after 100 taken names the call gives up.
  // For target "C:\d\zlk.ini" in process 4120, the first name is "C:\d\zlk.ini.4120-1.tmp".
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter) + L".tmp";
    // Share mode 0 keeps anyone else from opening the temporary file while it is written.
    handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

DWORD WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so a string of 4 GiB or more is written in several calls.
    const DWORD chunk = bytes.size() > std::numeric_limits<DWORD>::max() / 2
                            ? std::numeric_limits<DWORD>::max() / 2
                            : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
      return LastErrorOr(ERROR_WRITE_FAULT);
    // A write that succeeds with zero bytes would otherwise loop forever.
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadWholeFile(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastErrorOr(ERROR_OPEN_FAILED);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return ERROR_BAD_FILE_TYPE;
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr))
      return LastErrorOr(ERROR_READ_FAULT);
    // A successful read of zero bytes is the end of the file.
    if (got == 0) return ERROR_SUCCESS;
    bytes.append(chunk, got);
  }
}

DWORD ReplaceWholeFile(const std::wstring& path, std::string_view bytes) {
  // When no file exists yet, the target stays `path` and a new file is created there.
  std::wstring target = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (const DWORD error = ResolveLinks(path, attributes, target); error != ERROR_SUCCESS)
      return error;
    const DWORD targetAttributes = GetFileAttributesW(target.c_str());
    if (targetAttributes == INVALID_FILE_ATTRIBUTES) return LastErrorOr(ERROR_FILE_NOT_FOUND);
    if ((targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_BAD_FILE_TYPE;
    if ((targetAttributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_FILE_READ_ONLY;
    // A device answers to a file name too (NUL, COM1); only a file on disk is replaced.
    const Handle probe(CreateFileW(target.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe.valid() && GetFileType(probe.get()) != FILE_TYPE_DISK) return ERROR_BAD_FILE_TYPE;
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return error;  // no folder, no access, a bad name: nothing to create
  }

  std::wstring temporary;
  HANDLE raw = INVALID_HANDLE_VALUE;
  // The temporary file lies in the target's folder, so the move below is a rename on one volume.
  if (const DWORD error = CreateTemporaryBeside(target, temporary, raw); error != ERROR_SUCCESS)
    return error;
  Handle file(raw);
  DWORD error = WriteAll(file.get(), bytes);
  // The flush puts the contents on disk before the name is moved onto them.
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file.get()))
    error = LastErrorOr(ERROR_WRITE_FAULT);
  // A close error is recorded only when nothing failed before it, so the first error is the one
  // returned.
  if (!file.Close() && error == ERROR_SUCCESS) error = LastErrorOr(ERROR_WRITE_FAULT);
  if (error == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorOr(ERROR_WRITE_FAULT);
  }
  // After a successful move the temporary name no longer exists, so it is deleted only on failure.
  if (error != ERROR_SUCCESS) DeleteFileW(temporary.c_str());
  return error;
}

DWORD CurrentDirectory(std::wstring& directory) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    // On success the length excludes the terminator; otherwise it is the size needed.
    if (length < buffer.size()) {
      directory.assign(buffer.data(), length);
      return ERROR_SUCCESS;
    }
    buffer.resize(length);  // the size needed, terminator included
  }
}

}  // namespace quensel::windows_platform
