// Start-up of Quensel beside the least program of its window toolkit, on the same screen in
// the same run: each is started in turn, alternating, and timed from its spawn to its first
// window mapped (the X server's MapNotify). On a machine whose speed changes from one second
// to the next, only the ratio of the two says how much Quensel itself costs; the load average
// is printed beside each figure.
//
// Two cases, interleaved round by round: with a controller (the emulated USB device; both
// programs run under the umockdev preload) and without one (the machine's own devices, where
// Quensel ends in its message box). Goal: Quensel within 1.2 x the minimal program.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" build/ci/bench/ui/quensel_startup_bench
//
// Options: --rounds N (10); --quensel "CMD ARGS" and --minimal "CMD ARGS" to time other
// programs (bench/windows/startup_wine.sh times Quensel.exe under Wine so);
// --without-controller-only; --timeout-ms N (20000) for one start.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ui/map_watch.h"
#include "sim/usb/preload.h"
#include "sim/usb/usb_testbed.h"

extern char** environ;

namespace {

using quensel::bench::MapWatch;
constexpr double kGoal = 1.2;

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

struct Sample {
  double ms = 0;
  double load = 0;  // 1-minute load average when it was taken
  long rssKib = -1;
};

struct Case {
  std::string title;
  std::vector<std::string> environment;
  std::vector<Sample> minimal;
  std::vector<Sample> quensel;
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> EnvironmentWithoutPreload() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.starts_with("UMOCKDEV_DIR=")) continue;
    if (text.starts_with("LD_PRELOAD=") && text.find("umockdev") != std::string::npos) continue;
    out.push_back(text);
  }
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double LoadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Starts the program, waits for its first window, ends it. nullopt when it showed none.
std::optional<Sample> StartOnce(MapWatch& watch, const Program& program,
                                std::vector<std::string> environment, int timeoutMs) {
  watch.Drain();
  std::vector<std::string> argv = program.argv;
  auto argp = Pointers(argv);
  auto envp = Pointers(environment);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  const auto start = MapWatch::Clock::now();
  pid_t pid = -1;
  const int failure = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(failure));
    return std::nullopt;
  }
  const auto mapped = watch.NextMap(start + std::chrono::milliseconds(timeoutMs));
  Sample sample;
  sample.load = LoadAverage();
  sample.rssKib = ResidentKib(pid);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!mapped) {
    std::fprintf(stderr, "%s showed no window within %d ms\n", program.name.c_str(), timeoutMs);
    return std::nullopt;
  }
  sample.ms = std::chrono::duration<double, std::milli>(*mapped - start).count();
  return sample;
}

template <typename Value>
double Median(std::vector<Value> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1
             ? static_cast<double>(values[mid])
             : (static_cast<double>(values[mid - 1]) + static_cast<double>(values[mid])) / 2.0;
}

double MedianOf(const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(s.*field);
  return Median(values);
}

void Print(const Case& c, const Program& minimal, const Program& quensel) {
  std::vector<double> paired;
  for (std::size_t i = 0; i < c.minimal.size() && i < c.quensel.size(); ++i) {
    paired.push_back(c.quensel[i].ms / c.minimal[i].ms);
  }
  const double ratio = MedianOf(c.quensel, &Sample::ms) / MedianOf(c.minimal, &Sample::ms);
  std::printf("%s\n", c.title.c_str());
  for (const auto* series : {&c.minimal, &c.quensel}) {
    const Program& program = series == &c.minimal ? minimal : quensel;
    std::vector<long> rss;
    for (const Sample& s : *series) rss.push_back(s.rssKib);
    std::printf("  %-28s median %7.1f ms  (load average %.2f)", program.name.c_str(),
                MedianOf(*series, &Sample::ms), MedianOf(*series, &Sample::load));
    if (Median(rss) > 0) std::printf("  resident %.1f MiB", Median(rss) / 1024.0);
    std::printf("\n");
  }
  std::printf("  ratio %.2f (of the medians), %.2f (median of the %zu paired rounds): %s %.1f\n",
              ratio, Median(paired), paired.size(), ratio <= kGoal ? "within" : "above", kGoal);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  int timeoutMs = 20000;
  bool withController = true;
  Program quensel{"Quensel", {QUENSEL_PROGRAM}};
  Program minimal{"minimal Qt dialog", {QUENSEL_MINIMAL_DIALOG}};
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--rounds" && hasValue) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--timeout-ms" && hasValue) {
      timeoutMs = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--quensel" && hasValue) {
      quensel.argv = Words(argv[++i]);
      quensel.name = BaseName(quensel.argv.back());
    } else if (option == "--minimal" && hasValue) {
      minimal.argv = Words(argv[++i]);
      minimal.name = BaseName(minimal.argv.back());
    } else if (option == "--without-controller-only") {
      withController = false;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rounds N] [--quensel CMD] [--minimal CMD] "
                   "[--without-controller-only] [--timeout-ms N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (quensel.argv.empty() || minimal.argv.empty()) return 2;

  MapWatch watch;
  if (!watch.Connected()) {
    std::fprintf(stderr, "no X display to watch (DISPLAY): run it under xvfb-run -a\n");
    return 1;
  }

  std::vector<Case> cases;
  std::unique_ptr<quensel::sim::usb::UsbTestbed> testbed;
  if (withController) {
    if (!quensel::sim::usb::PreloadAvailable()) {
      std::fprintf(stderr, "%s is not installed (Debian package umockdev)\n",
                   quensel::sim::usb::kPreloadLibrary);
      return 1;
    }
    testbed = std::make_unique<quensel::sim::usb::UsbTestbed>();
    if (testbed->AddController() == nullptr) {
      std::fprintf(stderr, "cannot create the emulated controller\n");
      return 1;
    }
    cases.push_back({"With a controller (the emulated USB device), to the main window:",
                     quensel::sim::usb::PreloadEnvironment(),
                     {},
                     {}});
  }
  cases.push_back(
      {"Without a controller, to the message box:", EnvironmentWithoutPreload(), {}, {}});

  std::printf("Start-up, spawn to the first window mapped; %d rounds, the programs alternating.\n",
              rounds);
  std::fflush(stdout);
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      // Who goes first changes every round, so that a trend in the machine's load is shared.
      const bool minimalFirst = round % 2 == 0;
      for (int turn = 0; turn < 2; ++turn) {
        const bool isMinimal = (turn == 0) == minimalFirst;
        const auto sample =
            StartOnce(watch, isMinimal ? minimal : quensel, c.environment, timeoutMs);
        if (!sample) return 1;
        (isMinimal ? c.minimal : c.quensel).push_back(*sample);
      }
    }
  }
  for (const Case& c : cases) Print(c, minimal, quensel);
  return 0;
}
