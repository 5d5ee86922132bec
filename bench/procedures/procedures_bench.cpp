// Wall time of each procedure over a real pseudo-terminal against the simulated controller,
// both directions paced at 115200 Bd, with the procedure's own waits (pauses, restart windows,
// status-wait pauses) taken out, compared with the line time of its traffic; and the CPU
// time of one complete home position adjustment against its wall time.
//
// The pseudo-terminal, the runner's thread and the pacing cost time of their own, however
// lean the tool. So right after each procedure its traffic is replayed over the same runner
// and paced ports with no tool logic (line_floor.h): the same port openings and pauses, bare
// CR -> prompt exchanges and request/reply pairs of the same lengths. Its wall time less its
// pauses is the floor; what the procedure took beyond it is the tool's own share.
//
// Per procedure it prints the raw ratio (wall less waits, over line time) taken apart into
// the floor, the pauses' late wake-ups and the tool's share by wall time; and the tool's
// share by exchange: its time outside the port's calls beyond the replay's, plus the median
// of how much longer each exchange spent in the port's calls than the same exchange of the
// replay, times the number of exchanges. All as parts of line time.
//
// Exits 1 when a procedure fails, its traffic cannot be replayed, or the tool's share by
// exchange exceeds 5 % of line time. That share and not the one by wall time decides,
// because procedure and floor are two runs: on a busy machine each catches its own
// scheduler stalls, and the wall-time difference swings by tens of per cent of line time
// from one run to the next while the median exchange stays within a few per cent.
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/procedures/line_floor.h"
#include "bench/procedures/paced_ports.h"
#include "platform/system_layers.h"
#include "procedures/procedures.h"
#include "sim/memory_file_store.h"
#include "sim/pty_runner.h"
#include "sim/simulated_controller.h"

namespace quensel::bench {
namespace {

// The tool's own share of the wall time, beyond the floor, as a fraction of line time.
constexpr double kToolShareTarget = 0.05;

double CpuSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One simulated controller behind a pseudo-terminal. A restart hangs the line up and
// brings a new pty up later, often at another path: the path is followed through the
// runner's hooks.
class Unit {
 public:
  explicit Unit(sim::Scenario scenario)
      : runner_(Paced(std::move(scenario)), {.lineUp =
                                                 [this](const std::string& path) {
                                                   std::lock_guard lock(mutex_);
                                                   path_ = path;
                                                   ++linesUp_;
                                                 },
                                             .lineDown =
                                                 [this] {
                                                   std::lock_guard lock(mutex_);
                                                   path_.clear();
                                                 }}) {
    if (!runner_.Start()) {
      std::fprintf(stderr, "no pseudo-terminal\n");
      std::exit(1);
    }
  }

  // Empty while the controller is away (restarting).
  std::string SlavePath() {
    std::lock_guard lock(mutex_);
    return path_;
  }
  int LinesUp() {
    std::lock_guard lock(mutex_);
    return linesUp_;
  }
  template <typename F>
  decltype(auto) With(F&& f) {
    return runner_.WithController(std::forward<F>(f));
  }

 private:
  static sim::Scenario Paced(sim::Scenario scenario) {
    scenario.paceAt115200 = true;
    return scenario;
  }

  std::mutex mutex_;
  std::string path_;
  int linesUp_ = 0;
  sim::PtyRunner runner_;  // last: its hooks use the members above
};

// The real clock, keeping account of every pause the procedures ask for, also in the
// traffic that the floor replays.
class AccountingClock : public Clock {
 public:
  explicit AccountingClock(PacedPorts& ports) : ports_(ports) {}
  std::uint64_t NowMs() override { return inner_->NowMs(); }
  void SleepMs(std::uint64_t ms) override {
    slept_ += ms;
    ports_.Paused(ms);
    const auto t0 = std::chrono::steady_clock::now();
    inner_->SleepMs(ms);
    actualSleepS_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::uint64_t slept_ = 0;
  double actualSleepS_ = 0;

 private:
  PacedPorts& ports_;
  std::unique_ptr<Clock> inner_ = MakeSystemLayers().clock;
};

class AnswerOk : public OperatorMessages {
 public:
  Answer Show(const Message& m) override {
    return m.buttons == Buttons::kYesNo ? Answer::kYes : Answer::kOk;
  }
};

struct Figures {
  bool ok = false;
  double wallS = 0;
  double waitsS = 0;
  double lineS = 0;
  std::uint64_t lineBytes = 0;
  std::size_t openings = 0;   // of the port
  std::size_t exchanges = 0;  // texts written and the answers read back
  double toolCpuS = 0;        // the thread that runs the procedure
  double processCpuS = 0;     // the whole process: the tool's thread and the simulator's
  double oversleepS = 0;      // what the pauses took beyond what was asked
  double outsideS = 0;        // neither in the port's calls nor in the pauses: the tool's own
  std::vector<double> exchangeInPortS;  // each exchange's time in the port's calls, in order
  int newLines = 0;                     // ptys brought up after a restart
  FloorRun floor;                       // the same traffic without the tool, right after
};

double LineSeconds(std::uint64_t bytes) {
  return static_cast<double>(bytes) * static_cast<double>(kByteTimeUs) / 1e6;
}

template <typename Procedure>
Figures Measure(Unit& unit, Procedure procedure) {
  PacedPorts ports([&unit] { return unit.SlavePath(); });
  AccountingClock clock(ports);
  ControllerLink link(clock, ports.ptys, ports, DiagnosticLog::Discard());
  const int lines0 = unit.LinesUp();
  const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto t0 = std::chrono::steady_clock::now();
  Figures f;
  f.ok = procedure(link);
  link.Close();
  f.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.toolCpuS = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  f.processCpuS = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
  f.waitsS = static_cast<double>(clock.slept_) / 1000.0;
  f.oversleepS = clock.actualSleepS_ - f.waitsS;
  f.outsideS = f.wallS - clock.actualSleepS_ - ports.inPortS;
  f.lineBytes = ports.lineBytes;
  f.lineS = LineSeconds(ports.lineBytes);
  for (const LineStep& step : ports.traffic) {
    f.openings += step.kind == LineStep::Kind::kOpen;
    if (step.kind == LineStep::Kind::kExchange) f.exchangeInPortS.push_back(step.inPortS);
  }
  f.exchanges = f.exchangeInPortS.size();
  f.newLines = unit.LinesUp() - lines0;

  // The floor is taken at once, so that both see the machine in much the same mood.
  const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (unit.SlavePath().empty() && std::chrono::steady_clock::now() < upBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto registers =
      unit.With([](sim::SimulatedController& c) { return c.scenario().registers; });
  f.floor = ReplayWithoutTool(
      ports.traffic, [&unit] { return unit.SlavePath(); }, registers);
  if (f.floor.ok && (f.floor.lineBytes != f.lineBytes ||
                     f.floor.exchangeInPortS.size() != f.exchangeInPortS.size())) {
    f.floor.ok = false;
    f.floor.error = "the replay moved " + std::to_string(f.floor.lineBytes) + " bytes in " +
                    std::to_string(f.floor.exchangeInPortS.size()) + " exchanges, not " +
                    std::to_string(f.lineBytes) + " in " + std::to_string(f.exchangeInPortS.size());
  }
  return f;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

bool Report(const char* name, const Figures& f) {
  const double work = f.wallS - f.waitsS;
  const double raw = work / f.lineS;
  std::printf(
      "%-24s %s wall %8.3f s  waits %7.3f s (+%.3f s late wake-ups)  wall-waits %7.3f s  "
      "line %7.3f s  (tool CPU %.3f s; new ptys after restart: %d)\n",
      name, f.ok ? "ok  " : "FAIL", f.wallS, f.waitsS, f.oversleepS, work, f.lineS, f.toolCpuS,
      f.newLines);
  if (!f.floor.ok) {
    std::printf("%-24s      raw %5.3f x line  no floor: %s\n", "", raw, f.floor.error.c_str());
    return false;
  }
  const double floor = f.floor.wallS / f.lineS;
  // Pauses that end late are the scheduler's doing, not the tool's.
  const double late = f.oversleepS / f.lineS;
  const double byWall = raw - floor - late;

  // The same share, exchange by exchange: what the tool did outside the port beyond what the
  // replay did there, and how much longer a typical exchange spent in the port than the same
  // exchange of the replay. A scheduler stall (a whole tick, 4 ms) lands on a few exchanges
  // of one run or the other and moves the wall-time difference by several per cent of line
  // time; it does not move the median.
  std::vector<double> slower;
  for (std::size_t i = 0; i < f.exchanges; ++i) {
    slower.push_back(f.exchangeInPortS[i] - f.floor.exchangeInPortS[i]);
  }
  const double typicalS = Median(slower);
  const double outside = (f.outsideS - (f.floor.wallS - f.floor.inPortS)) / f.lineS;
  const double inPort = static_cast<double>(f.exchanges) * typicalS / f.lineS;
  const double byExchange = outside + inPort;
  const bool pass = f.ok && byExchange <= kToolShareTarget;

  const double floorPerExchangeUs =
      1e6 * (f.floor.wallS - f.lineS) / static_cast<double>(std::max<std::size_t>(f.exchanges, 1));
  std::printf(
      "%-24s      raw %5.3f x line = floor %5.3f + late wake-ups %5.3f + tool's share %+6.3f "
      "by wall time\n"
      "%-24s      tool's share by exchange %+6.3f = outside the port %+6.3f + %zu exchanges x "
      "%+.1f us: %+.1f %% of line, %s\n"
      "%-24s      floor: %zu exchanges, port opened %zu x, %.3f s without the tool beside its "
      "pauses, %+.0f us an exchange\n",
      "", raw, floor, late, byWall, "", byExchange, outside, f.exchanges, 1e6 * typicalS,
      100.0 * byExchange, pass ? "within 5 %" : "MISSES 5 %", "", f.exchanges, f.openings,
      f.floor.wallS, floorPerExchangeUs);
  std::fflush(stdout);
  return pass;
}

sim::Scenario Fast(std::map<std::uint16_t, std::uint16_t> registers) {
  sim::Scenario s;
  s.registers = std::move(registers);
  s.restartDownMs = 500;  // back with a new pty within the 1000 ms pause after closing
  return s;
}

}  // namespace
}  // namespace quensel::bench

int main() {
  using namespace quensel;
  using namespace quensel::bench;
  // The simulator's byte pacing and the tool-side line pacing are timed sleeps that the
  // kernel may otherwise end up to 50 us late, three times per transaction; a line puts
  // its bytes on time. Set before the runners start, so that their threads inherit it.
  // The tool's own waits for bytes end on the byte's arrival, not on a timer.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sim::MemoryFileStore files("/bench");
  DataFile data(files, DiagnosticLog::Discard());
  DataFileAt file = data.At(data.Path());  // /bench/zlk.ini, as a session names it
  AnswerOk op;
  bool pass = true;

  {
    Unit old(Fast(sim::DefaultRegisters()));
    pass &= Report(
        "Diagnosis", Measure(old, [&](ControllerLink& link) {
          RunDiagnosis(link, op);
          return old.With([](sim::SimulatedController& c) { return c.requestCount() == 80; });
        }));
    pass &= Report("Pre-replacement", Measure(old, [&](ControllerLink& link) {
                     Progress progress;
                     return link.DiscoverAndOpen() && RunBackup(link, file, op, progress);
                   }));
  }
  {
    Unit unit(Fast(sim::NewMaintenancePartRegisters()));
    pass &= Report("Post-replacement", Measure(unit, [&](ControllerLink& link) {
                     Progress progress;
                     return CheckReplacedUnit(link, file, op) && link.DiscoverAndOpen() &&
                            RunPostReplacement(link, file, op, progress);
                   }));
    Figures home;
    pass &= Report("Home position adjustment", home = Measure(unit, [&](ControllerLink& link) {
                                                 Progress progress;
                                                 return link.DiscoverAndOpen() &&
                                                        RunHomeAdjustment(link, file, op, progress,
                                                                          Gains{});
                                               }));
    std::printf(
        "Home position adjustment CPU: tool thread %.3f s (%.2f %% of wall), whole process "
        "with the simulator %.3f s (%.2f %%), wall %.3f s\n",
        home.toolCpuS, 100.0 * home.toolCpuS / home.wallS, home.processCpuS,
        100.0 * home.processCpuS / home.wallS, home.wallS);
  }
  return pass ? 0 : 1;
}
