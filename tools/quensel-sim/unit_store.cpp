/*
 * Loads and saves the unit file that --unit names, using POSIX calls. LoadUnit tells a missing
 * file (a fresh unit is wanted) apart from one that cannot be read and from one that is not a
 * unit, and passes the text to ReadUnitFile. SaveUnit writes the text from UnitFileText to a
 * temporary file beside the target, syncs it and renames it over the target.
 */
#include "tools/quensel-sim/unit_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace quensel::simtool {

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // Interrupted writes are retried and short writes continue with the rest; a return of 0 counts
    // as failure so the loop cannot spin.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // "units/a" gives "units", "/a" gives "/", and a bare "a" gives ".".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

KeptUnit LoadUnit(const std::string& path) {
  KeptUnit unit;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means no unit; any other open failure, such as a denied permission, is
    // reported as an existing file that cannot be read.
    if (errno == ENOENT) return unit;
    unit.exists = true;
    unit.error = "cannot read " + path + ": " + Reason(errno);
    return unit;
  }
  unit.exists = true;
  std::string text;
  // A unit file is a few kilobytes; anything far larger is not one, and is not read whole.
  constexpr std::size_t kMostExpected = 1 << 20;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      unit.error = "cannot read " + path + ": " + Reason(errno);
      ::close(fd);
      return unit;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Past 1 MiB reading stops, and ReadUnitFile gets only the part read so far.
    if (text.size() > kMostExpected) break;
  }
  ::close(fd);
  UnitFileRead read = ReadUnitFile(text);
  if (!read.registers) {
    unit.error =
        path + " is " + (read.error.starts_with("not ") ? "" : "not a unit file: ") + read.error;
    return unit;
  }
  unit.registers = std::move(read.registers);
  return unit;
}

std::string SaveUnit(const std::string& path, const Registers& registers) {
  std::string temporary = path + ".XXXXXX";
  // mkostemp overwrites the six X characters in place, so the string's own buffer is passed;
  // creating it in the target's directory keeps the rename on one file system.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write beside " + path + ": " + Reason(errno);
  const bool written = WriteAll(fd, UnitFileText(registers)) && ::fsync(fd) == 0;
  // errno is kept before close, which may overwrite it.
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : writeError;
    ::unlink(temporary.c_str());
    return "cannot write " + temporary + ": " + Reason(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return "cannot replace " + path + ": " + Reason(error);
  }
  // The rename itself reaches the disk with its directory.
  const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened is skipped; the file has already been replaced.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace quensel::simtool
