#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>

extern char** environ;

namespace quensel {

namespace {

// The system's words for an error number; strerror is not safe on another thread.
std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

// xdg-open hands the file to the desktop's browser and ends; its exit status says whether
// it found one. Waited for, so that no child is left behind.
std::optional<std::string> OpenInBrowser(const std::string& path) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
  if (spawned != 0) return "xdg-open cannot be started: " + ErrorText(spawned);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return "xdg-open was lost: " + ErrorText(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status)) {
    return "xdg-open found no browser for it (exit status " + std::to_string(WEXITSTATUS(status)) +
           ")";
  }
  return "xdg-open ended without opening it";
}

}  // namespace quensel
