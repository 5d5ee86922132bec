// Which file a path names on Linux: links followed, the device and inode of the file and of
// each folder above it.
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace quensel {
namespace {

// More hops than this is a loop of links, as the kernel's own limit says.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The path with the links of its last part followed, also to a file that does not exist
// yet (opening such a link makes the file where it points).
std::string WithoutLastLinks(std::string path) {
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) break;
    target.resize(static_cast<std::size_t>(size));
    if (target.starts_with('/')) {
      path = std::move(target);
    } else {
      path = FolderOf(path);
      path += '/';
      path += target;
    }
  }
  return path;
}

}  // namespace

FilePlace PlaceOf(const std::string& path) {
  FilePlace place;
  const std::string resolved = WithoutLastLinks(path);
  place.file = IdentityOf(resolved);
  place.name = NameOf(resolved);
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(FolderOf(resolved).c_str(), nullptr), &std::free);
  if (!real) return place;
  for (std::string folder = real.get();; folder = FolderOf(folder)) {
    const std::optional<FileIdentity> identity = IdentityOf(folder);
    if (!identity) break;
    place.folders.push_back(*identity);
    if (folder == "/") break;
  }
  return place;
}

}  // namespace quensel
