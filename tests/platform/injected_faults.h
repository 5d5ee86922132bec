#pragma once

// Faults injected into a test's own child processes: a child without root, a system call
// that fails as on a system that lacks it, and a child killed at any one of its system calls.

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/platform/orphans.h"

namespace quensel::testing_support {

// Runs `body` in a child process: its exit code, or -1 when it did not exit by itself.
inline int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Leaves root behind in a child, so that file permissions count.
inline bool DropRoot() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Makes one system call fail with `error` in this process from now on, as on a system or a
// file system that lacks what it asks for: every call of `number`, or (with a `mask`) only
// those whose argument `argument` has one of the mask's bits set. False where this cannot
// be arranged.
inline bool RefuseSystemCall(long number, int error, int argument = 0, std::uint32_t mask = 0) {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#else
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  const std::uint32_t refuse =
      SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (mask == 0) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
  } else {
    // The low half of the 64-bit argument: both architectures are little-endian.
    const auto low = static_cast<std::uint32_t>(
        offsetof(seccomp_data, args) + sizeof(std::uint64_t) * static_cast<unsigned>(argument));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 3));
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)number, (void)error, (void)argument, (void)mask;
  return false;
#endif
}

// Runs `body` in a traced child and kills the child when it reaches its `stop`-th system
// call stop (counting every call's entry and its exit from 0). True when the child was
// killed there; false when it ended before, with its exit code in `code` (-1: no exit;
// kNoTracing: the child could not be traced).
constexpr int kNoTracing = 100;
inline bool KilledAtStop(int stop, const std::function<int()>& body, int& code) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTracing);
    ::raise(SIGSTOP);
    ::_exit(body());
  }
  code = -1;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  if (!WIFSTOPPED(status)) {
    if (WIFEXITED(status)) code = WEXITSTATUS(status);
    return false;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int stops = 0;
  long pending = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pending);
    pending = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    if (WIFEXITED(status)) {
      code = WEXITSTATUS(status);
      return false;
    }
    if (WIFSIGNALED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pending = WSTOPSIG(status);  // a signal of its own: pass it on
      continue;
    }
    if (stops++ == stop) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      WaitForAllChildren();
      return true;
    }
  }
}

}  // namespace quensel::testing_support
