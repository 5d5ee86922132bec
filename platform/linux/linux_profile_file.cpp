#include "platform/linux/linux_profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "data/profile_text.h"

namespace quensel {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~Fd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct SplitPath {
  std::string folder;
  std::string name;
};

std::optional<SplitPath> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  SplitPath split;
  if (slash == std::string::npos) {
    split = {".", path};
  } else {
    split = {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
  }
  if (split.name.empty() || split.name == "." || split.name == "..") return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return split;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder is opened once and everything else is done relative to it, so that a path
// longer than the kernel takes in one call still works: the folder is then reached one
// component at a time.
Fd OpenFolder(const std::string& folder) {
  Fd fd(::open(folder.c_str(), kFolderFlags));
  if (fd.Valid() || errno != ENAMETOOLONG) return fd;
  fd.Reset(::open(folder.front() == '/' ? "/" : ".", kFolderFlags));
  std::size_t pos = 0;
  while (fd.Valid() && pos < folder.size()) {
    std::size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    const std::string component = folder.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    fd.Reset(::openat(fd.Get(), component.c_str(), kFolderFlags));
  }
  return fd;
}

enum class ReadResult { kRead, kAbsent, kFailed };

ReadResult ReadWhole(int folder, const std::string& name, std::string& bytes, struct stat& info) {
  Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return errno == ENOENT ? ReadResult::kAbsent : ReadResult::kFailed;
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::kFailed;
  bytes.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return ReadResult::kRead;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::kFailed;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name for the temporary file next to the data file, hidden and unlikely to be taken.
std::string TemporaryName(const std::string& name, unsigned attempt) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%lx-%u", static_cast<long>(::getpid()),
                static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(now.tv_sec),
                attempt);
  return "." + name + suffix;
}

// Writes `bytes` as the new file `name` in `folder`: temporary file, fsync, rename over,
// fsync of the folder. `previous` (the replaced file's status) hands on owner and mode.
bool ReplaceAtomically(int folder, const std::string& name, std::string_view bytes,
                       const struct stat* previous) {
  std::string temporary;
  Fd fd;
  for (unsigned attempt = 0; attempt < 16 && !fd.Valid(); ++attempt) {
    temporary = TemporaryName(name, attempt);
    // A new file gets the usual mode under the umask; a replaced one gets its own below.
    fd.Reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      previous ? 0600 : 0666));
    if (!fd.Valid() && errno != EEXIST) return false;
  }
  if (!fd.Valid()) return false;

  bool ok = true;
  if (previous) {
    if (previous->st_uid != ::geteuid() || previous->st_gid != ::getegid()) {
      // Only possible for a privileged process; without the privilege the owner changes,
      // as it would for any program that rewrites a file it does not own.
      (void)::fchown(fd.Get(), previous->st_uid, previous->st_gid);
    }
    ok = ::fchmod(fd.Get(), previous->st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
  ok = ::close(fd.Release()) == 0 && ok;
  ok = ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  if (!ok) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return false;
  }
  // The rename itself must reach the disk before the write counts as done.
  return ::fsync(folder) == 0;
}

}  // namespace

std::string LinuxProfileFile::CurrentDirectory() {
  // glibc sizes the buffer itself, so there is no fixed limit on the length.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return {};
  std::string path(cwd);
  std::free(cwd);
  // Only an absolute path names the folder; anything else (an unreachable directory) does not.
  if (path.empty() || path.front() != '/') return {};
  return path;
}

std::string LinuxProfileFile::ReadString(const std::string& path, std::string_view section,
                                         std::string_view key, std::string_view defaultText) {
  std::string bytes;
  if (const auto split = Split(path)) {
    const Fd folder = OpenFolder(split->folder);
    struct stat info {};
    if (!folder.Valid() || ReadWhole(folder.Get(), split->name, bytes, info) != ReadResult::kRead) {
      bytes.clear();  // a file that cannot be read reads as missing
    }
  }
  return profile_text::ReadKey(bytes, section, key, defaultText);
}

bool LinuxProfileFile::WriteString(const std::string& path, std::string_view section,
                                   std::string_view key, std::string_view value) {
  const auto split = Split(path);
  if (!split) return false;
  const Fd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return false;

  std::string old;
  struct stat info {};
  const ReadResult read = ReadWhole(folder.Get(), split->name, old, info);
  // A file that exists but cannot be read is never replaced: its keys would be lost.
  if (read == ReadResult::kFailed) return false;
  const bool existed = read == ReadResult::kRead;

  const std::optional<std::string> bytes = profile_text::WriteKey(old, section, key, value);
  if (!bytes) return false;
  if (existed && *bytes == old) return true;
  return ReplaceAtomically(folder.Get(), split->name, *bytes, existed ? &info : nullptr);
}

}  // namespace quensel
