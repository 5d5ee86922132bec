// quensel-sim as a script sees it: exit codes, what it prints, and no testbed left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Passed to posix_spawn so the tool runs with this test's own environment.
extern char** environ;

namespace {

// What one run left behind; exitCode stays -1 when the pipes, the spawn or the wait fail.
struct Outcome {
  int exitCode = -1;  // as a shell reports it: status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs quensel-sim with `args`; sends `stop` once its output contains `stopWhenSeen`.
Outcome RunTool(std::vector<std::string> args, std::optional<int> stop = std::nullopt,
                std::string stopWhenSeen = "") {
  // posix_spawn does not search PATH, so argv[0] must be the tool's full path.
  args.insert(args.begin(), QUENSEL_SIM_PATH);
  std::vector<char*> argv;
  // The argv pointers point into `args`, which lives until the function returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the extra pipe ends out of the child; the dup2 copies on 1 and 2 do not
  // inherit the flag and stay open across exec.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed just above, so a read returns end of file once the child
  // side has closed its own.
  Outcome o;
  if (spawned != 0) return o;

  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // The number of streams not yet at end of file; the loop ends when both are done or after 30 s.
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // The 100 ms poll timeout lets the deadline and the stop text be checked even while the child
    // is silent.
    if (::poll(fds, 2, 100) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP alone still leads to a read, whose 0 marks the stream finished; poll skips entries
      // whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[512];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? o.out : o.err).append(buffer, static_cast<std::size_t>(n));
    }
    // The stop text is looked for in standard output only, and the signal is sent at most once.
    if (stop && !stopped && o.out.find(stopWhenSeen) != std::string::npos) {
      ::kill(pid, *stop);
      stopped = true;
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid) {
    // Example: killed by SIGINT (2) gives 130, as a shell would report it.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return o;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The program prints the testbed directory it ran in, so the test can look for it after.
const char* kShowTestbed = "echo \"testbed=$UMOCKDEV_DIR\"; ";

std::string TestbedOf(const std::string& out) {
  const auto at = out.find("testbed=");
  if (at == std::string::npos) return "";
  // "testbed=/tmp/x\n" gives at 0, newline at 14, so substr(8, 6) yields "/tmp/x".
  return out.substr(at + 8, out.find('\n', at) - at - 8);
}

TEST(QuenselSim, ProgramSeesTheControllerAndItsExitStatusComesBack) {
  // Exit 90 means no character device, 91 wrong USB ids; only 7 shows the script saw the
  // controller.
  const Outcome o =
      RunTool({"--", "sh", "-c",
               std::string(kShowTestbed) + "test -c /dev/ttyACM0 || exit 90; "
                                           "read v < /sys/class/tty/ttyACM0/device/../idVendor; "
                                           "read p < /sys/class/tty/ttyACM0/device/../idProduct; "
                                           "test \"$v:$p\" = 1d7a:3100 || exit 91; exit 7"});
  EXPECT_EQ(o.exitCode, 7) << o.err;
  const std::string testbed = TestbedOf(o.out);
  ASSERT_FALSE(testbed.empty());
  EXPECT_FALSE(Exists(testbed));
}

TEST(QuenselSim, CtrlCEndsTheProgramAndRemovesTheTestbed) {
  const Outcome o =
      RunTool({"--", "sh", "-c", std::string(kShowTestbed) + "exec sleep 30"}, SIGINT, "testbed=");
  EXPECT_EQ(o.exitCode, 128 + SIGINT);  // the program's end, passed on
  const std::string testbed = TestbedOf(o.out);
  ASSERT_FALSE(testbed.empty());
  EXPECT_FALSE(Exists(testbed));
}

TEST(QuenselSim, ServesAPlainPtyUntilStopped) {
  // Stops at the first complete line, the one naming the pty.
  const Outcome o = RunTool({}, SIGTERM, "\n");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out.rfind("Controller on /dev/pts/", 0), 0u) << o.out;
}

TEST(QuenselSim, ServesTheUsbDeviceUntilStoppedAndCleansUp) {
  const Outcome o = RunTool({"--usb"}, SIGINT, "UMOCKDEV_DIR=");
  EXPECT_EQ(o.exitCode, 0);
  const auto at = o.out.find("UMOCKDEV_DIR=");
  ASSERT_NE(at, std::string::npos) << o.out;
  // 13 is the length of "UMOCKDEV_DIR="; the directory ends at the next space.
  const std::string testbed = o.out.substr(at + 13, o.out.find(' ', at) - at - 13);
  EXPECT_EQ(testbed.rfind("/tmp/", 0), 0u) << testbed;
  EXPECT_FALSE(Exists(testbed));
}

// Usage errors give 2, a program that cannot be run 127, and every failing case must explain
// itself on standard error.
TEST(QuenselSim, ScriptsCanTellWhatWentWrong) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"--no-such-option"}, 2},
      {{"--restart-delay", "soon"}, 2},
      {{"--"}, 2},
      {{"--", "/nonexistent/program"}, 127},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    const Outcome o = RunTool(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args[0];
    if (c.exitCode != 0) {
      EXPECT_FALSE(o.err.empty()) << c.args[0];
    }
  }
}

}  // namespace
