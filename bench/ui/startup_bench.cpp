// Cold start of the application to its main window shown, and the memory it then holds.
// Each iteration starts a fresh process (the start-up probe) and times it from the fork to
// the report of its first paint. Targets: 300 ms and 40 MiB.
//
// Runs on the platform the environment names (QT_QPA_PLATFORM, DISPLAY). The figures of
// record come from a start on a screen against the emulated USB controller, through the
// production layers (udev, termios):
//   QUENSEL_PROBE_LAYERS=linux xvfb-run -a quensel-sim -q -- quensel_ui_startup_bench
// Without QUENSEL_PROBE_LAYERS the probe runs on the in-memory simulated bus.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double kTargetMs = 300.0;
constexpr double kTargetMiB = 40.0;

struct Report {
  bool ok = false;
  double seconds = 0;
  double rssMiB = 0;
  double peakMiB = 0;
};

Report StartOnce() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], 3);  // dup2 clears close-on-exec on the copy
    ::setenv("QUENSEL_PROBE_FD", "3", 1);
    ::execl(QUENSEL_STARTUP_PROBE, QUENSEL_STARTUP_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Report report;
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
  const auto shown = std::chrono::steady_clock::now();
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  long rss = 0, peak = 0;
  if (std::sscanf(line.c_str(), "shown %ld %ld", &rss, &peak) == 2) {
    report.ok = true;
    report.seconds = std::chrono::duration<double>(shown - start).count();
    report.rssMiB = static_cast<double>(rss) / 1024.0;
    report.peakMiB = static_cast<double>(peak) / 1024.0;
  }
  return report;
}

void BM_ColdStartToMainWindowShown(benchmark::State& state) {
  double rss = 0, peak = 0, worstMs = 0;
  int runs = 0;
  for (auto _ : state) {
    const Report report = StartOnce();
    if (!report.ok) {
      state.SkipWithError("the start-up probe did not report its main window (no display?)");
      return;
    }
    state.SetIterationTime(report.seconds);
    rss += report.rssMiB;
    peak = std::max(peak, report.peakMiB);
    worstMs = std::max(worstMs, report.seconds * 1000.0);
    ++runs;
  }
  state.counters["rss_MiB"] = rss / runs;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["worst_ms"] = worstMs;
  state.counters["target_ms"] = kTargetMs;
  state.counters["target_MiB"] = kTargetMiB;
}
BENCHMARK(BM_ColdStartToMainWindowShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
