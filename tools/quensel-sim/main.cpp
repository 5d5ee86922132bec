// quensel-sim: the simulated actuator controller for a person at the keyboard.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "sim/pty_runner.h"
#include "sim/usb/preload.h"
#include "sim/usb/usb_testbed.h"
#include "tools/quensel-sim/options.h"
#include "tools/quensel-sim/traffic_printer.h"
#include "tools/quensel-sim/unit_file.h"
#include "tools/quensel-sim/unit_store.h"

namespace quensel::simtool {
namespace {

constexpr std::chrono::seconds kChildGrace{5};  // after passing a stop on, before insisting

// Signals are taken synchronously in the main loop: blocked in every thread (the runner
// and umockdev's threads inherit the mask) and fetched with sigtimedwait.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&set, s);
  return set;
}

// Waits up to `ms` for one of the stop signals; 0 when none came.
int WaitForSignal(const sigset_t& set, long ms) {
  const timespec timeout{ms / 1000, (ms % 1000) * 1'000'000};
  const int s = ::sigtimedwait(&set, nullptr, &timeout);
  return s > 0 ? s : 0;
}

// Standard error, for the traffic log and the announcements: standard output belongs to the
// program run under the controller (quensel-cli ... --json > file). SIGPIPE is ignored, so
// when the reader goes away (quensel-sim ... 2>&1 | head) a write fails with EPIPE instead
// of ending this process: the log stops there, and the controller, the program and the
// testbed are still seen through to their end.
class Output {
 public:
  __attribute__((format(printf, 2, 3))) void Print(const char* format, ...) {
    if (broken_) return;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stderr, format, args);
    va_end(args);
    if (written < 0) broken_ = true;
  }
  void Flush() {
    if (!broken_ && std::fflush(stderr) != 0) broken_ = true;
  }

 private:
  bool broken_ = false;
};

// "   12.345  ": time since start, as every line of the log begins.
std::string Stamp(std::uint64_t timeMs, std::uint64_t startMs) {
  const std::uint64_t since = timeMs >= startMs ? timeMs - startMs : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%8llu.%03llu  ", static_cast<unsigned long long>(since / 1000),
                static_cast<unsigned long long>(since % 1000));
  return text;
}

// One log entry as it was on the line: "-> " before a request, "<- " before a reply, so a
// script can compare the bytes with a transcript; events as the decoded log has them.
std::string RawLine(const sim::TrafficEntry& e, std::uint64_t startMs) {
  using Kind = sim::TrafficEntry::Kind;
  const char* mark = "";
  if (e.kind == Kind::kRequest) mark = "-> ";
  if (e.kind == Kind::kReply || e.kind == Kind::kException) mark = "<- ";
  if (e.kind == Kind::kFault) mark = "fault: ";
  return Stamp(e.timeMs, startMs) + mark + e.text;
}

// Prints the traffic of every controller that came in since the last call.
class TrafficLog {
 public:
  TrafficLog(Output& out, const SimOptions& options, std::uint64_t startMs)
      : out_(out), quiet_(options.quiet), raw_(options.raw), startMs_(startMs) {}

  void Add(sim::PtyRunner& runner, std::string label) {
    sources_.push_back({&runner, std::move(label), 0, TrafficPrinter(startMs_)});
  }
  void Print(bool final) {
    for (Source& s : sources_) {
      std::vector<sim::TrafficEntry> fresh =
          s.runner->WithController([&](sim::SimulatedController& c) {
            const auto& all = c.traffic();
            std::vector<sim::TrafficEntry> out(all.begin() + static_cast<std::ptrdiff_t>(s.seen),
                                               all.end());
            s.seen = all.size();
            return out;
          });
      std::vector<std::string> lines;
      if (raw_) {
        for (const sim::TrafficEntry& e : fresh) lines.push_back(RawLine(e, startMs_));
      } else {
        lines = s.printer.Feed(fresh);
        for (auto& l : final ? s.printer.Flush() : s.printer.Expire(sim::PtyRunner::NowMs())) {
          lines.push_back(std::move(l));
        }
      }
      if (quiet_) continue;
      for (const auto& line : lines) out_.Print("%s%s\n", s.label.c_str(), line.c_str());
    }
    out_.Flush();
  }

 private:
  struct Source {
    sim::PtyRunner* runner;
    std::string label;
    std::size_t seen;
    TrafficPrinter printer;
  };
  Output& out_;
  bool quiet_;
  bool raw_;
  std::uint64_t startMs_;
  std::vector<Source> sources_;
};

// Each change of DTR, RTS and exclusive access, as the program made it.
void ReportLines(Output& out, sim::usb::EmulatedController& c, const std::string& label,
                 std::uint64_t startMs, bool quiet) {
  for (const auto& [timeMs, lines] : c.TakeLineChanges()) {
    if (quiet) continue;
    out.Print("%s%slines: DTR %s, RTS %s, %s\n", label.c_str(), Stamp(timeMs, startMs).c_str(),
              lines.dtr ? "on" : "off", lines.rts ? "on" : "off",
              lines.exclusive ? "exclusive" : "shared");
  }
  out.Flush();
}

int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

// The paths of the lines the runner brought up, in order: each one is announced, also a
// path that a restart happened to give back unchanged, so that a script can follow it.
class LinesUp {
 public:
  void Add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(paths_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// The first controller's registers when the run ends: the unit that --unit keeps.
Registers RegistersOf(sim::PtyRunner& runner) {
  return runner.WithController([](sim::SimulatedController& c) { return c.scenario().registers; });
}

int ServePlainPty(const SimOptions& options, const sigset_t& signals, Output& out,
                  Registers& unitAtEnd) {
  const std::uint64_t startMs = sim::PtyRunner::NowMs();
  LinesUp linesUp;
  sim::PtyRunner::Hooks hooks;
  hooks.lineUp = [&linesUp](const std::string& path) { linesUp.Add(path); };
  sim::PtyRunner runner(options.scenario, hooks);
  if (!runner.Start()) {
    std::fprintf(stderr, "quensel-sim: cannot create a pseudo-terminal: %s\n",
                 std::generic_category().message(errno).c_str());
    return kExitSetup;
  }
  TrafficLog log(out, options, startMs);
  log.Add(runner, "");
  for (;;) {
    // Taken before the log is printed: a new line then follows the restart that led to it.
    const std::vector<std::string> up = linesUp.Take();
    log.Print(false);
    for (const std::string& path : up) out.Print("Controller on %s\n", path.c_str());
    out.Flush();
    const int s = WaitForSignal(signals, 50);
    if (s != 0 && s != SIGCHLD) break;
  }
  log.Print(true);
  unitAtEnd = RegistersOf(runner);
  return kExitOk;
}

int ServeUsb(const SimOptions& options, const sigset_t& signals, Output& out,
             Registers& unitAtEnd) {
  if (!sim::usb::PreloadAvailable()) {
    std::fprintf(stderr, "quensel-sim: %s is not installed (Debian package umockdev)\n",
                 sim::usb::kPreloadLibrary);
    return kExitSetup;
  }
  const std::uint64_t startMs = sim::PtyRunner::NowMs();
  // Everything with the testbed lives in this scope: leaving it removes the directory.
  sim::usb::UsbTestbed testbed;
  TrafficLog log(out, options, startMs);
  const bool labelled = options.secondController || options.unitDuringRestart;
  std::vector<std::string> labels;
  // Each unit has a serial number of its own, as real ones do.
  auto addController = [&](const char* serial) {
    sim::usb::ControllerOptions c;
    c.scenario = options.scenario;
    c.ioctlHandler = options.watchLines;
    c.identity.serial = serial;
    sim::usb::EmulatedController* controller = testbed.AddController(std::move(c));
    if (controller == nullptr) {
      std::fprintf(stderr, "quensel-sim: cannot create the emulated controller\n");
      return false;
    }
    labels.push_back(labelled ? "COM" + std::to_string(controller->ComNumber()) + " " : "");
    log.Add(controller->runner(), labels.back());
    return true;
  };
  if (!addController("SIM0001")) return kExitSetup;
  if (options.secondController && !addController("SIM0002")) return kExitSetup;
  bool unitAwaited = options.unitDuringRestart;

  pid_t child = -1;
  if (options.mode == Mode::kRunProgram) {
    int error = 0;
    child = sim::usb::SpawnUnderPreload(options.program, &error);
    if (child < 0) {
      std::fprintf(stderr, "quensel-sim: cannot start %s: %s\n", options.program[0].c_str(),
                   std::generic_category().message(error).c_str());
      return kExitCannotStart;
    }
  } else {
    out.Print(
        "Controller on /dev/ttyACM0 (COM1)%s. Run programs against it with\n"
        "  LD_PRELOAD=%s UMOCKDEV_DIR=%s <program>\n",
        options.secondController ? " and /dev/ttyACM1 (COM2)" : "", sim::usb::kPreloadLibrary,
        testbed.rootDir().c_str());
    out.Flush();
  }

  int result = kExitOk;
  std::optional<std::chrono::steady_clock::time_point> stopAskedAt;
  int nextStopSignal = SIGTERM;
  for (;;) {
    const int s = WaitForSignal(signals, 50);
    if (unitAwaited && !testbed.controller(0).PluggedIn()) {
      unitAwaited = false;
      out.Print("Another unit plugged in while the controller is away (SIM0002).\n");
      if (!addController("SIM0002")) result = kExitSetup;
    }
    log.Print(false);
    for (int i = 0; i < testbed.ControllerCount(); ++i) {
      ReportLines(out, testbed.controller(i), labels[static_cast<std::size_t>(i)], startMs,
                  options.quiet);
    }
    if (child < 0) {
      if (s != 0 && s != SIGCHLD) break;
      continue;
    }
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      result = StatusOf(status);
      break;
    }
    if (s != 0 && s != SIGCHLD && !stopAskedAt) {
      // Passed on even after Ctrl-C, which the program may have had from the terminal too:
      // a stop sent to this process alone must reach it as well.
      ::kill(child, s);
      stopAskedAt = std::chrono::steady_clock::now();
    } else if (stopAskedAt && std::chrono::steady_clock::now() - *stopAskedAt > kChildGrace) {
      // The testbed must outlive every program that has the device open.
      ::kill(child, nextStopSignal);
      nextStopSignal = SIGKILL;
      stopAskedAt = std::chrono::steady_clock::now();
    }
  }
  log.Print(true);
  unitAtEnd = RegistersOf(testbed.controller(0).runner());
  return result;
}

int Main(int argc, char** argv) {
  // A reader that went away must not end this process (see Output). The program started
  // under the testbed gets default handling back (SpawnUnderPreload).
  ::signal(SIGPIPE, SIG_IGN);
  const char* name = argc > 0 ? argv[0] : "quensel-sim";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name, parsed.error.c_str(), name);
    return kExitUsage;
  }
  SimOptions options = *parsed.options;
  if (options.help) {
    std::fputs(HelpText(name).c_str(), stdout);
    return kExitOk;
  }
  // Whole lines, so that they do not interleave with what the program writes there too.
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
  const bool keepsUnit = !options.unitFile.empty();
  if (keepsUnit) {
    const KeptUnit kept = LoadUnit(options.unitFile);
    if (!kept.error.empty()) {
      // Left as it is: whatever it is, it is not this simulator's to overwrite.
      std::fprintf(stderr, "%s: %s\n", name, kept.error.c_str());
      return kExitSetup;
    }
    if (kept.registers) {
      const Registers poweredUp = PoweredUp(*kept.registers);
      options.scenario.registers = UnitRegisters(options.unitChanges, &poweredUp);
    } else if (const std::string error = SaveUnit(options.unitFile, options.scenario.registers);
               !error.empty()) {
      // Found out now rather than after the program has run against the unit.
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      return kExitSetup;
    }
  }
  const sigset_t signals = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  Output out;
  int result = kExitSetup;
  Registers unitAtEnd;
  try {
    result = options.mode == Mode::kPlainPty ? ServePlainPty(options, signals, out, unitAtEnd)
                                             : ServeUsb(options, signals, out, unitAtEnd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return kExitSetup;
  }
  if (keepsUnit && !unitAtEnd.empty()) {
    if (const std::string error = SaveUnit(options.unitFile, unitAtEnd); !error.empty()) {
      std::fprintf(stderr, "%s: the unit is not saved: %s\n", name, error.c_str());
      if (result == kExitOk) result = kExitSetup;
    }
  }
  return result;
}

}  // namespace
}  // namespace quensel::simtool

int main(int argc, char** argv) { return quensel::simtool::Main(argc, argv); }
