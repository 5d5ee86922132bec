#include "platform/linux/linux_file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/errno_failure.h"
#include "platform/linux/unique_fd.h"

namespace quensel::linux_platform {
namespace {

SystemFailure LastError() { return FailureFromErrno(errno); }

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

// A path that names no file at all ("", "dir/", "..", a NUL inside).
constexpr SystemFailure kNoFileNamed{FailureKind::kAbsent, EINVAL};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder is opened once and everything else is done relative to it, so that a path
// longer than the kernel takes in one call still works: the folder is then reached one
// component at a time. A relative `folder` counts from `base`.
UniqueFd OpenFolder(const std::string& folder, int base = AT_FDCWD) {
  UniqueFd fd(::openat(base, folder.c_str(), kFolderFlags));
  if (fd.Valid() || errno != ENAMETOOLONG) return fd;
  fd.Reset(::openat(base, folder.front() == '/' ? "/" : ".", kFolderFlags));
  std::size_t pos = 0;
  while (fd.Valid() && pos < folder.size()) {
    std::size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    const std::string component = folder.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    fd.Reset(::openat(fd.get(), component.c_str(), kFolderFlags));
  }
  return fd;
}

constexpr SystemFailure kNotRegular{FailureKind::kNotARegularFile, 0};

// Reads `name` in `folder`, following symbolic links. Only a regular file is read.
Expected<std::string> ReadWhole(int folder, const std::string& name, struct stat& info) {
  // Looked at before it is opened: opening a FIFO waits for a writer, and opening a device
  // can act on it (a serial line raises its modem lines).
  if (::fstatat(folder, name.c_str(), &info, 0) != 0) return LastError();
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  // It may be swapped for something else meanwhile: the open never waits, and what it
  // opened is checked again.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return LastError();
  if (::fstat(fd.get(), &info) != 0) return LastError();
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The text of the symbolic link `name` in `folder`.
std::optional<std::string> ReadLink(int folder, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= (std::size_t{1} << 20)) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

struct Place {
  UniqueFd folder;
  std::string name;
};

// A link that leads nowhere, loops, or names no file.
constexpr SystemFailure kBrokenLink{FailureKind::kAbsent, ENOENT};

// Where the file behind the symbolic link `name` in `folder` lies: the folder and name at
// the end of the chain of links, which is no link itself. Fails for a link that leads
// nowhere, a loop, or a link whose text names no file (empty, or ending in "/", "." or
// ".."). Followed one link at a time from open folders, so long paths still work.
Expected<Place> FollowLinks(int folder, const std::string& name) {
  Place place{UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), name};
  if (!place.folder.Valid()) return LastError();
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return kBrokenLink;
    }
    if (!S_ISLNK(info.st_mode)) return place;
    const std::optional<std::string> text = ReadLink(place.folder.get(), place.name);
    if (!text) return kBrokenLink;
    const std::optional<SplitPath> target = Split(*text);
    if (!target) return kBrokenLink;
    // A relative link counts from the folder the link lies in.
    UniqueFd next = OpenFolder(target->folder, place.folder.get());
    if (!next.Valid()) return kBrokenLink;
    place = Place{std::move(next), target->name};
  }
  return SystemFailure{FailureKind::kAbsent, ELOOP};
}

// Whether the file may be written, decided as Windows decides it before a write: the
// process needs write permission, and a file without any write bit is read-only even for
// root, who passes every permission check.
bool Writable(int folder, const std::string& name, const struct stat& info) {
  return (info.st_mode & 0222) != 0 && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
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

constexpr unsigned kNameAttempts = 16;

// The new file's owner and mode from `previous` (the replaced file's status, if any), then
// its contents, flushed to disk.
bool Fill(int fd, std::string_view bytes, const struct stat* previous) {
  if (previous) {
    if (previous->st_uid != ::geteuid() || previous->st_gid != ::getegid()) {
      // Only possible for a privileged process; without the privilege the owner changes,
      // as it would for any program that rewrites a file it does not own.
      if (::fchown(fd, previous->st_uid, previous->st_gid) != 0) {
        // Not fatal: the file is still written whole, under this process's owner.
      }
    }
    if (::fchmod(fd, previous->st_mode & 07777) != 0) return false;
  }
  return WriteAll(fd, bytes) && ::fsync(fd) == 0;
}

// Renames the complete temporary file over `name` (removing it when that fails), then
// flushes the folder: the rename itself must reach the disk before the write counts as done.
Expected<Done> Commit(int folder, const std::string& temporary, const std::string& name) {
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    const SystemFailure failure = LastError();
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure;
  }
  if (::fsync(folder) != 0) return LastError();
  return Done{};
}

// Linking the nameless file under a temporary name and renaming that over the data file
// are two system calls, and a writer killed between them (kill -9, the out-of-memory
// killer) would leave the temporary name behind. So both are made by a helper process
// that shares the writer's memory and runs nothing but these calls: once it has started,
// the writer's death no longer matters, and it finishes within microseconds.
struct Commitment {
  int folder;
  const char* self;  // the nameless file, as /proc/self/fd/N (the helper has the same fds)
  const char* name;
  std::array<std::array<char, 512>, kNameAttempts> temporaries;  // names to try, in order
  unsigned count;
};

// What the helper reports, as its exit code.
constexpr int kCommitted = 0;
constexpr int kLinkRefused = 1;   // no nameless files to link (no /proc, or not allowed)
constexpr int kNamesTaken = 2;    // every temporary name exists already
constexpr int kRenameFailed = 3;  // plus the error number, kept below 256
constexpr int kMaxErrorCode = 255 - kRenameFailed;

// Only system calls: it may run in the helper, which must not touch the writer's state.
int LinkAndRename(const Commitment& c) {
  for (unsigned i = 0; i < c.count; ++i) {
    const char* temporary = c.temporaries[i].data();
    if (::linkat(AT_FDCWD, c.self, c.folder, temporary, AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return kLinkRefused;
    }
    if (::renameat(c.folder, temporary, c.folder, c.name) != 0) {
      const int error = errno;
      ::unlinkat(c.folder, temporary, 0);
      return kRenameFailed + (error > 0 && error < kMaxErrorCode ? error : EIO);
    }
    return kCommitted;
  }
  return kNamesTaken;
}

// Runs LinkAndRename in a helper process and waits for it; nullopt when no helper could be
// started. Every signal is held off in the helper, whose handlers would run on the writer's
// memory.
std::optional<int> LinkAndRenameInHelper(const Commitment& c) {
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) ::_exit(LinkAndRename(c));
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::nullopt;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited == pid && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;  // reaped by someone else (SIGCHLD ignored): the outcome must be looked up
}

// The new file is written and flushed without a name, and linked under a temporary name
// only by the helper that renames it at once, so a writer killed on the way leaves nothing
// behind. nullopt, with nothing left behind, where the file system has no nameless files
// or /proc is not there to name one.
std::optional<Expected<Done>> ReplaceThroughNamelessFile(int folder, const std::string& name,
                                                         std::string_view bytes,
                                                         const struct stat* previous) {
  // A new file gets the usual mode under the umask; a replaced one gets its own in Fill.
  UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, previous ? 0600 : 0666));
  if (!fd.Valid()) return std::nullopt;
  if (!Fill(fd.get(), bytes, previous)) return LastError();  // closing discards it
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
  Commitment c{folder, self, name.c_str(), {}, kNameAttempts};
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = TemporaryName(name, attempt);
    if (temporary.size() >= c.temporaries[attempt].size())
      return SystemFailure{FailureKind::kIoError, ENAMETOOLONG};
    temporary.copy(c.temporaries[attempt].data(), temporary.size());
  }
  // Renamed with the file still open: its flush has already reported any write error.
  const std::optional<int> helped = LinkAndRenameInHelper(c);
  int outcome = helped ? *helped : LinkAndRename(c);  // no helper: the short risk remains
  if (outcome < 0) {
    // The helper's report was lost: the new file is in place, or nothing happened.
    struct stat written {};
    struct stat current {};
    const bool inPlace = ::fstat(fd.get(), &written) == 0 &&
                         ::fstatat(folder, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                         written.st_dev == current.st_dev && written.st_ino == current.st_ino;
    if (!inPlace) return SystemFailure{FailureKind::kIoError, ECHILD};
    outcome = kCommitted;
  }
  switch (outcome) {
    case kCommitted:
      // The rename itself must reach the disk before the write counts as done.
      if (::fsync(folder) != 0) return LastError();
      return Done{};
    case kLinkRefused:
      return std::nullopt;
    case kNamesTaken:
      return SystemFailure{FailureKind::kIoError, EEXIST};
    default:
      return FailureFromErrno(outcome - kRenameFailed);
  }
}

// The same with a named temporary file from the start.
Expected<Done> ReplaceThroughNamedFile(int folder, const std::string& name, std::string_view bytes,
                                       const struct stat* previous) {
  std::string temporary;
  UniqueFd fd;
  for (unsigned attempt = 0; attempt < kNameAttempts && !fd.Valid(); ++attempt) {
    temporary = TemporaryName(name, attempt);
    fd.Reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      previous ? 0600 : 0666));
    if (!fd.Valid() && errno != EEXIST) return LastError();
  }
  if (!fd.Valid()) return SystemFailure{FailureKind::kIoError, EEXIST};
  bool ok = Fill(fd.get(), bytes, previous);
  SystemFailure failure = LastError();
  if (::close(fd.Release()) != 0 && ok) {
    ok = false;
    failure = LastError();
  }
  if (!ok) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure;
  }
  return Commit(folder, temporary, name);
}

// Writes `bytes` as the new file `name` in `folder`: temporary file, flush, rename over,
// flush of the folder. `previous` (the replaced file's status) hands on owner and mode.
Expected<Done> ReplaceAtomically(int folder, const std::string& name, std::string_view bytes,
                                 const struct stat* previous) {
  if (auto done = ReplaceThroughNamelessFile(folder, name, bytes, previous)) return *done;
  return ReplaceThroughNamedFile(folder, name, bytes, previous);
}

// A new file `name` in `folder` with `bytes`, flushed, never over an existing one: the
// nameless file is linked under the name once it is complete (a link never replaces).
// nullopt, with nothing left behind, where there are no nameless files.
std::optional<Expected<Done>> CreateThroughNamelessFile(int folder, const std::string& name,
                                                        std::string_view bytes) {
  UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!fd.Valid()) return std::nullopt;
  if (!Fill(fd.get(), bytes, nullptr)) return LastError();
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
  if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return SystemFailure{FailureKind::kExists, EEXIST};
    if (errno == ENOENT) return std::nullopt;  // no /proc to name the file by
    return LastError();
  }
  return Done{};
}

// The same through a named temporary file, moved to the name only where none is there.
Expected<Done> CreateThroughNamedFile(int folder, const std::string& name, std::string_view bytes) {
  std::string temporary;
  UniqueFd fd;
  for (unsigned attempt = 0; attempt < kNameAttempts && !fd.Valid(); ++attempt) {
    temporary = TemporaryName(name, attempt);
    fd.Reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid() && errno != EEXIST) return LastError();
  }
  if (!fd.Valid()) return SystemFailure{FailureKind::kIoError, EEXIST};
  bool ok = Fill(fd.get(), bytes, nullptr);
  SystemFailure failure = LastError();
  if (::close(fd.Release()) != 0 && ok) {
    ok = false;
    failure = LastError();
  }
  if (ok && ::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
    ok = false;
    failure = errno == EEXIST ? SystemFailure{FailureKind::kExists, EEXIST} : LastError();
  }
  if (!ok) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure;
  }
  return Done{};
}

// The writer's hold: an flock on the folder itself, so no lock file is ever left behind,
// and the lock belongs to this open descriptor, so a run that is killed lets go at once.
class FolderHold final : public WriterHold {
 public:
  explicit FolderHold(UniqueFd folder) : folder_(std::move(folder)) {}

 private:
  UniqueFd folder_;
};

}  // namespace

Expected<std::string> LinuxFileStore::CurrentDirectory() {
  // glibc sizes the buffer itself, so there is no fixed limit on the length.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return LastError();
  std::string path(cwd);
  std::free(cwd);
  // Only an absolute path names the folder; anything else (an unreachable directory) does not.
  if (path.empty() || path.front() != '/') return SystemFailure{FailureKind::kAbsent, ENOENT};
  return path;
}

Expected<std::string> LinuxFileStore::ReadWhole(const std::string& path) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  const UniqueFd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return LastError();
  struct stat info {};
  return linux_platform::ReadWhole(folder.get(), split->name, info);
}

Expected<Done> LinuxFileStore::Rewrite(const std::string& path, const Edit& edit) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  const UniqueFd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return LastError();

  struct stat entry {};
  if (::fstatat(folder.get(), split->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return LastError();
    const std::optional<std::string> bytes = edit(std::nullopt);
    if (!bytes) return Done{};
    return ReplaceAtomically(folder.get(), split->name, *bytes, nullptr);
  }

  // A link is written through: the new file replaces the one it leads to, in that file's
  // folder, and the link stays.
  std::optional<Place> linked;
  if (S_ISLNK(entry.st_mode)) {
    Expected<Place> followed = FollowLinks(folder.get(), split->name);
    if (!followed) return followed.failure();
    linked = std::move(followed).Value();
  }
  const int targetFolder = linked ? linked->folder.get() : folder.get();
  const std::string& targetName = linked ? linked->name : split->name;

  // Read through the path as given, so that the kernel's rules for following links apply
  // as for any read; what was read must be the very file that gets replaced.
  struct stat info {};
  // A file that exists but cannot be read is never replaced: its contents would be lost.
  Expected<std::string> old = linux_platform::ReadWhole(folder.get(), split->name, info);
  if (!old) return old.failure();
  struct stat target {};
  if (::fstatat(targetFolder, targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
    return LastError();
  if (target.st_dev != info.st_dev || target.st_ino != info.st_ino) {
    return SystemFailure{FailureKind::kIoError, ESTALE};  // swapped while we looked
  }
  // A read-only file fails the write whether or not the contents would change, as on Windows.
  if (!Writable(targetFolder, targetName, info))
    return SystemFailure{FailureKind::kReadOnly, EACCES};

  const std::optional<std::string> bytes = edit(old.Value());
  if (!bytes) return Done{};
  return ReplaceAtomically(targetFolder, targetName, *bytes, &info);
}

Expected<Done> LinuxFileStore::MakeFolder(const std::string& path) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  const UniqueFd parent = OpenFolder(split->folder);
  if (!parent.Valid()) return LastError();
  if (::mkdirat(parent.get(), split->name.c_str(), 0777) != 0) {
    if (errno != EEXIST) return LastError();
    struct stat info {};
    if (::fstatat(parent.get(), split->name.c_str(), &info, 0) != 0) return LastError();
    if (!S_ISDIR(info.st_mode)) return SystemFailure{FailureKind::kExists, EEXIST};
  }
  // The new folder's entry must reach the disk before files are kept in it.
  if (::fsync(parent.get()) != 0) return LastError();
  return Done{};
}

Expected<std::uint64_t> LinuxFileStore::RegularFileSize(const std::string& path) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  const UniqueFd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return LastError();
  struct stat info {};
  if (::fstatat(folder.get(), split->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError();
  }
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  return static_cast<std::uint64_t>(info.st_size);
}

Expected<std::vector<std::string>> LinuxFileStore::ListFolder(const std::string& path) {
  UniqueFd fd = OpenFolder(path);
  if (!fd.Valid()) return LastError();
  DIR* folder = ::fdopendir(fd.get());
  if (folder == nullptr) return LastError();
  fd.Release();  // closedir closes it
  std::vector<std::string> names;
  errno = 0;
  // readdir is safe on a stream no other thread sees (readdir_r is the deprecated one).
  while (const dirent* entry = ::readdir(folder)) {  // NOLINT(concurrency-mt-unsafe)
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) return FailureFromErrno(error);
  return names;
}

Expected<Done> LinuxFileStore::CreateNew(const std::string& path, std::string_view bytes) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  const UniqueFd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return LastError();
  std::optional<Expected<Done>> created =
      CreateThroughNamelessFile(folder.get(), split->name, bytes);
  if (!created) created = CreateThroughNamedFile(folder.get(), split->name, bytes);
  if (!*created) return *created;
  // The new name itself must reach the disk before the file counts as kept.
  if (::fsync(folder.get()) != 0) return LastError();
  return Done{};
}

Expected<std::unique_ptr<WriterHold>> LinuxFileStore::HoldForWriting(const std::string& path) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  UniqueFd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return LastError();
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return SystemFailure{FailureKind::kHeldByAnotherRun, errno};
    // A file system that takes no locks (some network shares) is written as before,
    // without a hold; anything else is a failure of its own.
    if (errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL && errno != EBADF) {
      return LastError();
    }
  }
  // Rewrite's own checks (read-only, no regular file, unreadable), with an edit that
  // leaves everything as it is.
  const Expected<Done> checked =
      Rewrite(path, [](const std::optional<std::string>&) { return std::optional<std::string>(); });
  if (!checked) return checked.failure();
  // The new file takes a name in this folder, unless a link leads elsewhere.
  struct stat entry {};
  const bool linked =
      ::fstatat(folder.get(), split->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(entry.st_mode);
  if (!linked && ::faccessat(folder.get(), ".", W_OK, AT_EACCESS) != 0) {
    return SystemFailure{FailureKind::kReadOnly, errno};
  }
  return std::unique_ptr<WriterHold>(std::make_unique<FolderHold>(std::move(folder)));
}

Expected<Done> LinuxFileStore::AppendLine(const std::string& path, const AppendText& text) {
  const auto split = Split(path);
  if (!split) return kNoFileNamed;
  const UniqueFd folder = OpenFolder(split->folder);
  if (!folder.Valid()) return LastError();
  struct stat before {};
  const bool existed =
      ::fstatat(folder.get(), split->name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && !S_ISREG(before.st_mode)) return kNotRegular;
  // Never waits on a FIFO put there meanwhile, and never follows a link.
  const UniqueFd file(
      ::openat(folder.get(), split->name.c_str(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!file.Valid()) return errno == ELOOP ? kNotRegular : LastError();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return LastError();
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  // Held until the descriptor closes: another run's append waits for this one to end.
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return LastError();
  }
  if (::fstat(file.get(), &info) != 0) return LastError();
  bool endsMidLine = false;
  if (info.st_size > 0) {
    char last = 0;
    if (::pread(file.get(), &last, 1, info.st_size - 1) != 1) return LastError();
    endsMidLine = last != '\n';
  }
  const std::string bytes = text(endsMidLine);
  const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
  if (written < 0) return LastError();
  if (static_cast<std::size_t>(written) != bytes.size()) {
    return SystemFailure{FailureKind::kNoSpace, ENOSPC};
  }
  if (::fsync(file.get()) != 0) return LastError();
  // A new file's name must reach the disk as well.
  if (!existed && ::fsync(folder.get()) != 0) return LastError();
  return Done{};
}

}  // namespace quensel::linux_platform
