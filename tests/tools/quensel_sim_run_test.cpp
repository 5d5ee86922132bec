// quensel-sim as a script sees it: exit codes, what it prints, and no testbed left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int exitCode = -1;  // as a shell reports it: status, or 128 + signal
  std::string out;
  std::string err;
};

// quensel-sim started with its stdout and stderr on pipes.
struct Started {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Started StartTool(std::vector<std::string> args) {
  args.insert(args.begin(), QUENSEL_SIM_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return {};
  }
  return {pid, out[0], err[0]};
}

// Reads what the tool prints until it closes both pipes (or 30 s passed), then reaps it.
// `onOutput` sees the output so far after each read; what it does to the tool (a signal,
// closing the reading end) is up to it. A pipe already closed (fd -1) is skipped.
template <typename F>
Outcome FinishTool(Started& tool, F&& onOutput) {
  Outcome o;
  if (tool.pid < 0) return o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((tool.out >= 0 || tool.err >= 0) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{tool.out, POLLIN, 0}, {tool.err, POLLIN, 0}};
    if (::poll(fds, 2, 100) < 0) break;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? tool.out : tool.err;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[512];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      (i == 0 ? o.out : o.err).append(buffer, static_cast<std::size_t>(n));
    }
    onOutput(o);
  }
  for (int* fd : {&tool.out, &tool.err}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  int status = 0;
  if (::waitpid(tool.pid, &status, 0) == tool.pid) {
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return o;
}

// Runs quensel-sim with `args`; sends `stop` once its output contains `stopWhenSeen`.
Outcome RunTool(std::vector<std::string> args, std::optional<int> stop = std::nullopt,
                std::string stopWhenSeen = "") {
  Started tool = StartTool(std::move(args));
  bool stopped = false;
  return FinishTool(tool, [&](const Outcome& o) {
    if (stop && !stopped && o.out.find(stopWhenSeen) != std::string::npos) {
      ::kill(tool.pid, *stop);
      stopped = true;
    }
  });
}

// One request on the plain pty (by default a read of the condition code): the reply line
// with its CR LF, empty when none came.
std::string Exchange(const std::string& path, const std::string& requestLine = ":010307200001D4") {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  const std::string request = requestLine + "\r\n";
  bool ok = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (ok && reply.find("\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply.find("\r\n") != std::string::npos ? reply : "";
}

// A read of the condition code answered.
bool Transact(const std::string& path) { return Exchange(path).rfind(":010302", 0) == 0; }

// The path of the first "Controller on" line at or after `from` in the output.
std::string ControllerPath(const std::string& out, std::size_t from = 0) {
  const std::string mark = "Controller on ";
  const auto at = out.find(mark, from);
  if (at == std::string::npos) return "";
  const auto end = out.find('\n', at);
  if (end == std::string::npos) return "";
  return out.substr(at + mark.size(), end - at - mark.size());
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
  return out.substr(at + 8, out.find('\n', at) - at - 8);
}

TEST(QuenselSim, ProgramSeesTheControllerAndItsExitStatusComesBack) {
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
  const Outcome o = RunTool({}, SIGTERM, "\n");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out.rfind("Controller on /dev/pts/", 0), 0u) << o.out;
}

TEST(QuenselSim, ServesTheUsbDeviceUntilStoppedAndCleansUp) {
  const Outcome o = RunTool({"--usb"}, SIGINT, "UMOCKDEV_DIR=");
  EXPECT_EQ(o.exitCode, 0);
  const auto at = o.out.find("UMOCKDEV_DIR=");
  ASSERT_NE(at, std::string::npos) << o.out;
  const std::string testbed = o.out.substr(at + 13, o.out.find(' ', at) - at - 13);
  EXPECT_EQ(testbed.rfind("/tmp/", 0), 0u) << testbed;
  EXPECT_FALSE(Exists(testbed));
}

TEST(QuenselSim, ScriptsCanTellWhatWentWrong) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // part of what stderr says
  } cases[] = {
      {{"--no-such-option"}, 2, "--no-such-option"},
      {{"--restart-delay", "soon"}, 2, "--restart-delay"},
      {{"--"}, 2, ""},
      // The reason is the spawn's own, not whatever errno held. The test's own thread is
      // the only one when the table is made.
      {{"--", "/nonexistent/program"},
       127,
       std::strerror(ENOENT)},                              // NOLINT(concurrency-mt-unsafe)
      {{"--", "/etc/passwd"}, 127, std::strerror(EACCES)},  // NOLINT(concurrency-mt-unsafe)
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string name = c.args.back();
    const Outcome o = RunTool(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << name;
    if (c.exitCode != 0) {
      EXPECT_FALSE(o.err.empty()) << name;
    }
    EXPECT_NE(o.err.find(c.message), std::string::npos) << name << ": " << o.err;
    if (c.exitCode == 127) {
      EXPECT_NE(o.err.find("cannot start " + name + ": "), std::string::npos) << o.err;
    }
  }
}

// quensel-sim ... | head: the reader goes away while the program still runs. The log
// stops, but quensel-sim must live on, wait for the program and remove the testbed; the
// program itself keeps the default handling of a broken pipe.
TEST(QuenselSim, OutputReaderGoingAwayEndsOnlyTheLog) {
  char flagDir[] = "/tmp/quensel-sim-test-XXXXXX";
  ASSERT_NE(::mkdtemp(flagDir), nullptr);
  const std::string flag = std::string(flagDir) + "/reader-gone";
  // Each opening of the node is a line of the log (--watch-lines). The program opens it
  // once, waits until the reader is gone (the file $1 appears), then opens it again a few
  // times.
  const std::string script =
      "echo \"testbed=$UMOCKDEV_DIR\" >&2; "
      "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); "
      "[ $(( 0x$ignored & 0x1000 )) -eq 0 ] || exit 90; "
      "exec 3<>/dev/ttyACM0; exec 3>&-; "
      "n=0; while [ ! -e \"$1\" ]; do sleep 0.05; n=$((n+1)); [ $n -lt 400 ] || exit 91; done; "
      "for i in 1 2 3 4; do exec 3<>/dev/ttyACM0; exec 3>&-; sleep 0.1; done; exit 5";
  Started tool = StartTool({"--watch-lines", "--", "sh", "-c", script, "sh", flag});
  ASSERT_GT(tool.pid, 0);
  const Outcome o = FinishTool(tool, [&](const Outcome& sofar) {
    if (tool.out >= 0 && sofar.out.find("lines:") != std::string::npos) {
      ::close(tool.out);
      tool.out = -1;
      const int f = ::open(flag.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (f >= 0) ::close(f);
    }
  });
  ::unlink(flag.c_str());
  ::rmdir(flagDir);
  EXPECT_EQ(o.exitCode, 5) << o.err;
  const std::string testbed = TestbedOf(o.err);
  ASSERT_FALSE(testbed.empty()) << o.err;
  EXPECT_FALSE(Exists(testbed));
}

// The same with the plain pty: the controller keeps answering after the reader is gone.
TEST(QuenselSim, PlainPtyKeepsServingWhenTheOutputReaderGoesAway) {
  Started tool = StartTool({});
  ASSERT_GT(tool.pid, 0);
  std::string path;
  bool served = true;
  const Outcome o = FinishTool(tool, [&](const Outcome& sofar) {
    const auto end = sofar.out.find('\n');
    if (tool.out < 0 || end == std::string::npos) return;
    ::close(tool.out);
    tool.out = -1;
    path = sofar.out.substr(0, end);
    path.erase(0, path.find('/'));
    // Each request makes a line of the log; the first one after the reader left fails.
    served = Transact(path) && Transact(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    served = served && Transact(path);
    ::kill(tool.pid, SIGTERM);
  });
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << o.out;
  EXPECT_TRUE(served);
  EXPECT_EQ(o.exitCode, 0) << o.err;
}

// --raw: what a script compares with a transcript. Each request and reply as it was on the
// line, and a restart as the line that a watcher waits for, then the new path.
TEST(QuenselSim, RawLogShowsTheLinesAndTheRestart) {
  Started tool = StartTool({"--raw", "--restart-delay", "200"});
  ASSERT_GT(tool.pid, 0);
  std::string reply;
  bool restarted = false;
  bool stopped = false;
  const Outcome o = FinishTool(tool, [&](const Outcome& sofar) {
    const std::string path = ControllerPath(sofar.out);
    if (path.empty() || stopped) return;
    if (!restarted) {
      reply = Exchange(path);
      // Restart mode in the control word, then the restart command.
      Exchange(path, ":01100500000102800067");
      Exchange(path, ":0110057F000102270F32");
      restarted = true;
      return;
    }
    const auto back = sofar.out.find("Controller on ", sofar.out.find("restart: gone"));
    if (back != std::string::npos && sofar.out.find('\n', back) != std::string::npos) {
      ::kill(tool.pid, SIGTERM);
      stopped = true;
    }
  });
  EXPECT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(reply.rfind(":010302", 0), 0u) << o.out;
  const std::string replyLine = reply.substr(0, reply.find('\r'));
  const auto request = o.out.find("  -> :010307200001D4\n");
  ASSERT_NE(request, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  <- " + replyLine + "\n", request), std::string::npos) << o.out;
  const auto restart = o.out.find("  -> :0110057F000102270F32\n");
  ASSERT_NE(restart, std::string::npos) << o.out;
  const auto gone = o.out.find("  restart: gone for 200 ms\n", restart);
  ASSERT_NE(gone, std::string::npos) << o.out;
  EXPECT_EQ(ControllerPath(o.out, gone).rfind("/dev/pts/", 0), 0u) << o.out;
  // Nothing decoded in between.
  EXPECT_EQ(o.out.find("read "), std::string::npos) << o.out;
}

}  // namespace
