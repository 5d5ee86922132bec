#include "sim/usb/preload.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

extern char** environ;

namespace quensel::sim::usb {

namespace {

// Set on the re-executed process, so that a preload that does not load (missing library)
// ends in a message instead of an endless chain of re-executions.
constexpr const char* kReexecMarker = "QUENSEL_UMOCKDEV_REEXEC";

// Ours, which corrects what fstat() says of an emulated tty (pty_device_numbers.cpp):
// where it was built, for programs run from the build tree, else where it is installed.
std::string DeviceNumbersLibrary() {
  if (::access(QUENSEL_PTY_DEVICE_NUMBERS_BUILT, R_OK) == 0)
    return QUENSEL_PTY_DEVICE_NUMBERS_BUILT;
  return QUENSEL_PTY_DEVICE_NUMBERS_INSTALLED;
}

// `current` with umockdev's library and ours in front, each unless it is there already.
std::string WithPreload(const char* current) {
  const std::string present = current != nullptr ? current : "";
  std::string value;
  for (const std::string& library : {std::string(kPreloadLibrary), DeviceNumbersLibrary()}) {
    if (present.find(library) != std::string::npos) continue;
    if (!value.empty()) value += ":";
    value += library;
  }
  if (!present.empty()) value += (value.empty() ? "" : ":") + present;
  return value;
}

std::string WithAsanOrder(const char* current) {
  std::string value = current != nullptr ? current : "";
  if (!value.empty()) value += ":";
  return value + "verify_asan_link_order=0";
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

bool PreloadAvailable() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&umockdev_testbed_new), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  std::string directory = info.dli_fname;
  directory.resize(directory.rfind('/') + 1);
  return ::access((directory + kPreloadLibrary).c_str(), R_OK) == 0;
}

bool PreloadActive() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool umockdev = false;
  bool deviceNumbers = false;
  while (std::getline(maps, line)) {
    umockdev = umockdev || line.find("libumockdev-preload") != std::string::npos;
    deviceNumbers = deviceNumbers || line.find("quensel_pty_device_numbers") != std::string::npos;
  }
  return umockdev && deviceNumbers;
}

std::vector<std::string> PreloadEnvironment() {
  std::vector<std::string> env;
  bool sawPreload = false;
  bool sawAsan = false;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("LD_PRELOAD=")) {
      const std::string current = entry.substr(11);
      env.push_back("LD_PRELOAD=" + WithPreload(current.c_str()));
      sawPreload = true;
    } else if (entry.starts_with("ASAN_OPTIONS=")) {
      env.push_back("ASAN_OPTIONS=" + WithAsanOrder(entry.c_str() + 13));
      sawAsan = true;
    } else {
      env.push_back(entry);
    }
  }
  if (!sawPreload) env.push_back("LD_PRELOAD=" + WithPreload(nullptr));
  if (!sawAsan) env.push_back("ASAN_OPTIONS=" + WithAsanOrder(nullptr));
  return env;
}

bool EnsurePreload(char** argv) {
  if (PreloadActive()) return true;
  // Read before any thread of this process has started.
  if (std::getenv(kReexecMarker) != nullptr) {  // NOLINT(concurrency-mt-unsafe)
    std::fprintf(stderr, "%s did not load (is the umockdev package installed?)\n", kPreloadLibrary);
    return false;
  }
  std::vector<std::string> env = PreloadEnvironment();
  env.push_back(std::string(kReexecMarker) + "=1");
  std::vector<char*> envp = Pointers(env);
  ::execve("/proc/self/exe", argv, envp.data());
  std::fprintf(stderr, "cannot re-execute under %s: %s\n", kPreloadLibrary,
               std::generic_category().message(errno).c_str());
  return false;
}

pid_t SpawnUnderPreload(const std::vector<std::string>& argv, int* error) {
  if (argv.empty()) {
    if (error != nullptr) *error = EINVAL;
    return -1;
  }
  std::vector<std::string> args = argv;
  std::vector<char*> argp = Pointers(args);
  std::vector<std::string> env = PreloadEnvironment();
  std::vector<char*> envp = Pointers(env);
  // The child starts with no blocked signals and default handling, whatever this process
  // has arranged for itself.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The failure comes back as the result, not in errno.
  const int failure = ::posix_spawnp(&pid, argp[0], nullptr, &attributes, argp.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    if (error != nullptr) *error = failure;
    return -1;
  }
  return pid;
}

}  // namespace quensel::sim::usb
