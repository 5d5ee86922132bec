#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Whole-file reads and atomic, durable replacement with the Win32 file calls, on UTF-16
// paths. Each gives the system's error code: ERROR_SUCCESS, or what GetLastError said at
// the step that failed (ERROR_FILE_READ_ONLY for a read-only file that was not replaced,
// ERROR_BAD_FILE_TYPE for a target that is no regular file).
namespace quensel::windows_platform {

DWORD ReadWholeFile(const std::wstring& path, std::string& bytes);

// Writes `bytes` to a new file in the same folder, flushes it to disk and moves it over
// `path` with replace-existing and write-through, so that a crash leaves either the old
// or the new file. A read-only file, a folder or a device is refused and left alone; a
// symbolic link is written through (its target is replaced). On failure the old file is
// as it was and no temporary file is left behind.
DWORD ReplaceWholeFile(const std::wstring& path, std::string_view bytes);

// The process's current directory; ERROR_SUCCESS and the text, or the error.
DWORD CurrentDirectory(std::wstring& directory);

}  // namespace quensel::windows_platform
