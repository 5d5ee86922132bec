// Loaded beside the umockdev preload. An emulated tty is a pseudo-terminal that umockdev
// maps to the tty's device number for a stat() of its node, but fstat() of an open
// descriptor still gives the pseudo-terminal's own number, where the kernel would give the
// tty's. The tool finds who is at the other end of an open port from that number, so
// fstat() here gives the number the testbed maps the pseudo-terminal to.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The tty's number for the pseudo-terminal `fd` has open, from the testbed's map
// ($UMOCKDEV_DIR/dev/.ptymap/<slave path with '/' as '_'> -> "<major>:<minor>").
bool MappedNumber(int fd, dev_t& number) {
  const char* root = std::getenv("UMOCKDEV_DIR");  // NOLINT(concurrency-mt-unsafe): read only
  if (root == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char slave[256];
  const ssize_t length = ::readlink(link, slave, sizeof slave - 1);
  if (length <= 0) return false;
  slave[length] = '\0';
  if (std::strncmp(slave, "/dev/pts/", 9) != 0) return false;
  for (char* c = slave; *c != '\0'; ++c) {
    if (*c == '/') *c = '_';
  }
  char map[4096];
  std::snprintf(map, sizeof map, "%s/dev/.ptymap/%s", root, slave);
  char target[32];
  const ssize_t targetLength = ::readlink(map, target, sizeof target - 1);
  if (targetLength <= 0) return false;
  target[targetLength] = '\0';
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(target, "%u:%u", &major, &minor) != 2) return false;
  number = makedev(major, minor);
  return true;
}

template <typename Status>
int Adjusted(int result, int fd, Status* status) {
  dev_t number = 0;
  if (result == 0 && S_ISCHR(status->st_mode) && MappedNumber(fd, number)) {
    status->st_rdev = number;
  }
  return result;
}

}  // namespace

extern "C" {

int fstat(int fd, struct stat* status) {
  using Call = int (*)(int, struct stat*);
  static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fstat"));
  return Adjusted(next(fd, status), fd, status);
}

int fstat64(int fd, struct stat64* status) {
  using Call = int (*)(int, struct stat64*);
  static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fstat64"));
  return Adjusted(next(fd, status), fd, status);
}

}  // extern "C"
