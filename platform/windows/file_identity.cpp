// Which file a path names on Windows: reparse points followed by the system, the volume
// serial number and file index of the file and of each folder above it.
#include "platform/file_identity.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace quensel {
namespace {

using windows_platform::Narrow;
using windows_platform::Widen;

// The identity of an existing file or folder, and its final path (links followed) when
// `finalPath` is given.
std::optional<FileIdentity> IdentityOf(const std::wstring& path, std::wstring* finalPath) {
  // No access asked: only what the system tells of any file; a folder needs backup
  // semantics to be opened at all.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<FileIdentity> identity;
  if (GetFileInformationByHandle(handle, &info)) {
    identity =
        FileIdentity{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  if (identity && finalPath != nullptr) {
    std::wstring text(MAX_PATH, L'\0');
    DWORD size = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                           FILE_NAME_NORMALIZED);
    if (size >= text.size()) {
      text.resize(size + 1);
      size = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                       FILE_NAME_NORMALIZED);
    }
    if (size > 0 && size < text.size()) {
      text.resize(size);
      *finalPath = text;
    }
  }
  CloseHandle(handle);
  return identity;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return path;
  full.resize(written);
  return full;
}

// How much of a full path is its root: "C:\", "\\?\C:\", "\\server\share\".
std::size_t RootLength(std::wstring_view path) {
  std::size_t start = 0;
  bool unc = false;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
    unc = true;
  } else if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
    start = 4;
  } else if (path.starts_with(L"\\\\")) {
    start = 2;
    unc = true;
  }
  if (unc) {
    const std::size_t server = path.find(L'\\', start);
    if (server == std::wstring_view::npos) return path.size();
    const std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring_view::npos ? path.size() : share + 1;
  }
  if (path.size() >= start + 2 && path[start + 1] == L':') {
    return std::min(path.size(), start + 3);
  }
  return start;
}

// The folder above `path`, or empty above its root.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t root = RootLength(path);
  std::wstring trimmed = path;
  while (trimmed.size() > root && (trimmed.back() == L'\\' || trimmed.back() == L'/')) {
    trimmed.pop_back();
  }
  if (trimmed.size() <= root) return {};
  const std::size_t slash = trimmed.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return root > 0 ? trimmed.substr(0, root) : std::wstring();
  if (slash < root) return trimmed.substr(0, root);
  return trimmed.substr(0, slash == 0 ? 1 : slash);
}

std::string UpperName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return Narrow(name);
}

}  // namespace

FilePlace PlaceOf(const std::string& path) {
  FilePlace place;
  std::wstring where = FullPath(Widen(path));
  std::wstring finalPath;
  place.file = IdentityOf(where, &finalPath);
  if (!finalPath.empty()) where = finalPath;
  place.name = UpperName(where);
  // The folders above, from the folder's own final path: a link to a folder leads there.
  std::wstring folder = FolderOf(where);
  if (folder.empty()) return place;
  std::wstring finalFolder;
  std::optional<FileIdentity> identity = IdentityOf(folder, &finalFolder);
  if (!finalFolder.empty()) folder = finalFolder;
  while (identity) {
    place.folders.push_back(*identity);
    folder = FolderOf(folder);
    if (folder.empty()) break;
    identity = IdentityOf(folder, nullptr);
  }
  return place;
}

}  // namespace quensel
