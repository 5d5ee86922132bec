// The terminal of a console program on Linux.
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quensel::console {
namespace {

std::atomic<int>* interruptCounter = nullptr;

extern "C" void OnInterrupt(int /*signal*/) {
  if (interruptCounter != nullptr) interruptCounter->fetch_add(1);
}

// Unbuffered, so that a failed write leaves nothing behind to go out later.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;  // Ctrl-C while the reader was slow
    if (n <= 0) return;                     // EPIPE, EBADF, EIO: nobody reads it
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void KeepRunningWhenOutputIsGone() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;  // the write then fails with EPIPE
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void WriteOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }
void WriteError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

void CountInterrupts(std::atomic<int>& interrupts) {
  interruptCounter = &interrupts;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns at Ctrl-C
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

std::optional<std::string> ReadLine() {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) return std::nullopt;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
}

}  // namespace quensel::console
