// quensel-sim as a script sees it: exit codes, what it prints (its own lines on standard
// error, the program's standard output left to the program), the unit it keeps, and no
// testbed left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/json_document.h"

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

// Runs quensel-sim with `args`; sends `stop` once its standard output or error contains
// `stopWhenSeen`.
Outcome RunTool(std::vector<std::string> args, std::optional<int> stop = std::nullopt,
                std::string stopWhenSeen = "") {
  Started tool = StartTool(std::move(args));
  bool stopped = false;
  return FinishTool(tool, [&](const Outcome& o) {
    if (stop && !stopped &&
        (o.out.find(stopWhenSeen) != std::string::npos ||
         o.err.find(stopWhenSeen) != std::string::npos)) {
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
  EXPECT_EQ(o.err.rfind("Controller on /dev/pts/", 0), 0u) << o.err;
  EXPECT_EQ(o.out, "");
}

TEST(QuenselSim, ServesTheUsbDeviceUntilStoppedAndCleansUp) {
  const Outcome o = RunTool({"--usb"}, SIGINT, "UMOCKDEV_DIR=");
  EXPECT_EQ(o.exitCode, 0);
  const auto at = o.err.find("UMOCKDEV_DIR=");
  ASSERT_NE(at, std::string::npos) << o.err;
  const std::string testbed = o.err.substr(at + 13, o.err.find(' ', at) - at - 13);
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

// quensel-sim ... 2>&1 | head: the reader goes away while the program still runs. The log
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
      "echo \"testbed=$UMOCKDEV_DIR\"; "
      "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); "
      "[ $(( 0x$ignored & 0x1000 )) -eq 0 ] || exit 90; "
      "exec 3<>/dev/ttyACM0; exec 3>&-; "
      "n=0; while [ ! -e \"$1\" ]; do sleep 0.05; n=$((n+1)); [ $n -lt 400 ] || exit 91; done; "
      "for i in 1 2 3 4; do exec 3<>/dev/ttyACM0; exec 3>&-; sleep 0.1; done; exit 5";
  Started tool = StartTool({"--watch-lines", "--", "sh", "-c", script, "sh", flag});
  ASSERT_GT(tool.pid, 0);
  const Outcome o = FinishTool(tool, [&](const Outcome& sofar) {
    if (tool.err >= 0 && sofar.err.find("lines:") != std::string::npos) {
      ::close(tool.err);
      tool.err = -1;
      const int f = ::open(flag.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (f >= 0) ::close(f);
    }
  });
  ::unlink(flag.c_str());
  ::rmdir(flagDir);
  EXPECT_EQ(o.exitCode, 5) << o.err;
  const std::string testbed = TestbedOf(o.out);
  ASSERT_FALSE(testbed.empty()) << o.out;
  EXPECT_FALSE(Exists(testbed));
}

// The same with the plain pty: the controller keeps answering after the reader is gone.
TEST(QuenselSim, PlainPtyKeepsServingWhenTheOutputReaderGoesAway) {
  Started tool = StartTool({});
  ASSERT_GT(tool.pid, 0);
  std::string path;
  bool served = true;
  const Outcome o = FinishTool(tool, [&](const Outcome& sofar) {
    const auto end = sofar.err.find('\n');
    if (tool.err < 0 || end == std::string::npos) return;
    ::close(tool.err);
    tool.err = -1;
    path = sofar.err.substr(0, end);
    path.erase(0, path.find('/'));
    // Each request makes a line of the log; the first one after the reader left fails.
    served = Transact(path) && Transact(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    served = served && Transact(path);
    ::kill(tool.pid, SIGTERM);
  });
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << o.err;
  EXPECT_TRUE(served);
  EXPECT_EQ(o.exitCode, 0);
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
    const std::string path = ControllerPath(sofar.err);
    if (path.empty() || stopped) return;
    if (!restarted) {
      reply = Exchange(path);
      // Restart mode in the control word, then the restart command.
      Exchange(path, ":01100500000102800067");
      Exchange(path, ":0110057F000102270F32");
      restarted = true;
      return;
    }
    const auto back = sofar.err.find("Controller on ", sofar.err.find("restart: gone"));
    if (back != std::string::npos && sofar.err.find('\n', back) != std::string::npos) {
      ::kill(tool.pid, SIGTERM);
      stopped = true;
    }
  });
  EXPECT_EQ(o.exitCode, 0);
  ASSERT_EQ(reply.rfind(":010302", 0), 0u) << o.err;
  const std::string replyLine = reply.substr(0, reply.find('\r'));
  const auto request = o.err.find("  -> :010307200001D4\n");
  ASSERT_NE(request, std::string::npos) << o.err;
  EXPECT_NE(o.err.find("  <- " + replyLine + "\n", request), std::string::npos) << o.err;
  const auto restart = o.err.find("  -> :0110057F000102270F32\n");
  ASSERT_NE(restart, std::string::npos) << o.err;
  const auto gone = o.err.find("  restart: gone for 200 ms\n", restart);
  ASSERT_NE(gone, std::string::npos) << o.err;
  EXPECT_EQ(ControllerPath(o.err, gone).rfind("/dev/pts/", 0), 0u) << o.err;
  // Nothing decoded in between.
  EXPECT_EQ(o.err.find("read "), std::string::npos) << o.err;
}

// A folder of its own for a test, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    char dir[] = "/tmp/quensel-sim-unit-XXXXXX";
    if (::mkdtemp(dir) != nullptr) path_ = dir;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// quensel-cli under the simulator, the data file in `scratch`.
std::vector<std::string> Cli(const Scratch& scratch, std::vector<std::string> simOptions,
                             std::vector<std::string> cliArgs) {
  simOptions.push_back("--");
  simOptions.push_back(QUENSEL_CLI_PATH);
  for (auto& a : cliArgs) simOptions.push_back(std::move(a));
  simOptions.push_back("--data-file");
  simOptions.push_back(scratch / "zlk.ini");
  return simOptions;
}

// Times short enough for a test; the controller behaves the same.
const std::vector<std::string> kQuick = {"--restart-delay", "200", "--home1-delay", "100",
                                         "--home2-delay",   "100"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An exchange as a trainee rehearses it: each step its own run against the one kept unit.
TEST(QuenselSimUnit, AnExchangeRehearsedInSeparateRuns) {
  Scratch scratch;
  const std::string unit = scratch / "unit";
  const Outcome backup = RunTool(Cli(scratch, {"-q", "--unit", unit}, {"backup", "--yes"}));
  ASSERT_EQ(backup.exitCode, 0) << backup.out << backup.err;
  const std::string oldUnit = ReadWhole(unit);
  EXPECT_EQ(oldUnit.rfind("quensel-sim unit 1\n", 0), 0u) << oldUnit;

  const Outcome post = RunTool(
      Cli(scratch, With({"-q", "--unit", unit, "--new-unit"}, kQuick), {"post-replace", "--yes"}));
  ASSERT_EQ(post.exitCode, 0) << post.out << post.err;
  EXPECT_NE(post.out.find("post-replace: Complete!"), std::string::npos) << post.out;

  const Outcome verify = RunTool(Cli(scratch, {"-q", "--unit", unit}, {"verify"}));
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("All 72 written registers match"), std::string::npos) << verify.out;
  // Nothing but the unit and what the program wrote: no temporary file left beside it.
  for (const std::string& name : scratch.Names()) {
    EXPECT_TRUE(name == "unit" || name.starts_with("zlk")) << name;
  }

  // Without the kept unit the same verify meets a fresh controller, which differs.
  const Outcome fresh = RunTool(Cli(scratch, {"-q", "--new-unit"}, {"verify"}));
  EXPECT_NE(fresh.exitCode, 0) << fresh.out;
}

// Killed at any moment, also while it saves, the simulator leaves the old unit or the new
// one, never a part of either.
TEST(QuenselSimUnit, AKilledRunLeavesTheOldUnitOrTheNewOne) {
  Scratch scratch;
  const std::string unit = scratch / "unit";
  const auto serveUntilStopped = [&](std::vector<std::string> options,
                                     std::chrono::microseconds killAfterStop) {
    Started tool = StartTool(std::move(options));
    bool stopped = false;
    return FinishTool(tool, [&](const Outcome& sofar) {
      if (stopped || sofar.err.find("Controller on ") == std::string::npos) return;
      stopped = true;
      ::kill(tool.pid, SIGTERM);
      if (killAfterStop.count() >= 0) {
        std::this_thread::sleep_for(killAfterStop);
        ::kill(tool.pid, SIGKILL);
      }
    });
  };
  const Outcome first = serveUntilStopped({"-q", "--unit", unit}, std::chrono::microseconds(-1));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string oldUnit = ReadWhole(unit);
  const Outcome second =
      serveUntilStopped({"-q", "--unit", unit, "--new-unit"}, std::chrono::microseconds(-1));
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const std::string newUnit = ReadWhole(unit);
  ASSERT_NE(oldUnit, newUnit);
  ASSERT_EQ(oldUnit.rfind("quensel-sim unit 1\n", 0), 0u) << oldUnit;

  for (int step = 0; step < 20; ++step) {
    WriteWhole(unit, oldUnit);
    const auto delay = std::chrono::microseconds(step * 150);
    const Outcome o = serveUntilStopped({"-q", "--unit", unit, "--new-unit"}, delay);
    const std::string left = ReadWhole(unit);
    EXPECT_TRUE(left == oldUnit || left == newUnit) << "killed " << delay.count() << " us after "
                                                    << "the stop (exit " << o.exitCode << ")";
  }
}

// A file that is not a unit file stays as it was, and nothing is run against it.
TEST(QuenselSimUnit, AFileThatIsNotAUnitIsRefusedAndLeftAsItWas) {
  Scratch scratch;
  const std::string made = scratch / "made";
  ASSERT_EQ(RunTool({"-q", "--unit", made, "--", "true"}).exitCode, 0);
  const std::string unitText = ReadWhole(made);
  const std::string firstHalf = unitText.substr(0, unitText.size() / 2);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a data file", "[ACT1]\nADR_2800=23089\n"},
      {"empty", ""},
      {"another version", "quensel-sim unit 2\n" + unitText.substr(unitText.find('\n') + 1)},
      {"cut off mid-line", firstHalf},
      {"cut off at a line", firstHalf.substr(0, firstHalf.rfind('\n') + 1)},
      {"a register twice", unitText + "0x0500 0x0000\n"},
      {"a register the actuator lacks", unitText + "0x9000 0x0001\n"},
      {"a value that is no word", "quensel-sim unit 1\n0x0500 0x10000\n"},
      {"binary", std::string("\x7f"
                             "ELF\x02\x01\x01\0\0\0",
                             10)},
  };
  for (const auto& c : cases) {
    const std::string file = scratch / "foreign";
    WriteWhole(file, c.text);
    const Outcome o = RunTool({"-q", "--unit", file, "--", "sh", "-c", "echo ran"});
    EXPECT_EQ(o.exitCode, 3) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(o.err.rfind("quensel-sim: " + file + " is not ", 0), 0u) << c.what << ": " << o.err;
    EXPECT_EQ(ReadWhole(file), c.text) << c.what;
  }
  // A folder that cannot hold it is told at once, before the program runs.
  const Outcome nowhere =
      RunTool({"-q", "--unit", scratch / "no-such-folder/unit", "--", "sh", "-c", "echo ran"});
  EXPECT_EQ(nowhere.exitCode, 3);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_NE(nowhere.err.find("no-such-folder/unit"), std::string::npos) << nowhere.err;
}

// quensel-sim -- quensel-cli ... --json > file: the document alone on standard output,
// with the traffic log on standard error or without it.
TEST(QuenselSim, TheProgramsStandardOutputIsItsOwn) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
    const bool quiet = !options.empty();
    Scratch scratch;
    const Outcome o = RunTool(Cli(scratch, options, {"backup", "--yes", "--json"}));
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const quensel::testing::Json document = quensel::testing::Parsed(o.out);
    EXPECT_TRUE(document.is_object()) << (quiet ? "-q" : "log") << ": " << o.out;
    EXPECT_EQ(o.err.find("read  0x0720 condition code  -> 0x0001") != std::string::npos, !quiet)
        << o.err;
  }
}

}  // namespace
