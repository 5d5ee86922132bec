// Wall time of each procedure over a real pseudo-terminal against the simulated controller,
// both directions paced at 115200 Bd, with the procedure's own waits (pauses, restart windows,
// status-wait pauses) taken out, compared with the line time of its traffic; and the CPU
// time of one complete home position adjustment against its wall time.
//
// Prints one line per procedure; exits 1 when a procedure fails or misses the 1.1 x target.
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system_layers.h"
#include "procedures/procedures.h"
#include "sim/memory_file_store.h"
#include "sim/pty_ports.h"
#include "sim/pty_runner.h"
#include "sim/simulated_controller.h"

namespace quensel::bench {
namespace {

constexpr std::uint64_t kByteTimeUs = 87;  // 10 bits at 115200 Bd, as the simulator paces
constexpr double kTarget = 1.1;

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

// The real clock, keeping account of every pause the procedures ask for.
class AccountingClock : public Clock {
 public:
  std::uint64_t NowMs() override { return inner_->NowMs(); }
  void SleepMs(std::uint64_t ms) override {
    slept_ += ms;
    const auto t0 = std::chrono::steady_clock::now();
    inner_->SleepMs(ms);
    actualSleepS_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::uint64_t slept_ = 0;
  double actualSleepS_ = 0;

 private:
  std::unique_ptr<Clock> inner_ = MakeSystemLayers().clock;
};

// COM1 is the unit's current pty while its line is up (sim::PtyPorts). The simulator
// paces only its own bytes; the tool's bytes are paced here, so the controller sees a
// request's last byte no sooner than the line would deliver it. Bytes on the line are
// counted both ways.
class PacedPorts : public SerialPortOpener {
 public:
  explicit PacedPorts(Unit& unit) : ptys([&unit] { return unit.SlavePath(); }) {}
  OpenedPort Open(int portNumber) override {
    OpenedPort port = ptys.Open(portNumber);
    if (!port) return port;
    return std::unique_ptr<SerialPort>(std::make_unique<PacedPort>(*this, std::move(port).Value()));
  }
  sim::PtyPorts ptys;
  std::uint64_t lineBytes = 0;

 private:
  class PacedPort : public SerialPort {
   public:
    PacedPort(PacedPorts& ports, std::unique_ptr<SerialPort> inner)
        : ports_(ports), inner_(std::move(inner)) {}
    long Write(const std::uint8_t* data, std::size_t size) override {
      using std::chrono::microseconds;
      const auto start = std::max(std::chrono::steady_clock::now(), lineFreeAt_);
      std::this_thread::sleep_until(start + microseconds(size * kByteTimeUs));
      const long n = inner_->Write(data, size);
      const auto sent = static_cast<std::uint64_t>(std::max(n, 0L));
      lineFreeAt_ = start + microseconds(sent * kByteTimeUs);
      ports_.lineBytes += sent;
      return n;
    }
    std::optional<std::uint8_t> ReadByte() override {
      auto b = inner_->ReadByte();
      if (b) ++ports_.lineBytes;
      return b;
    }

   private:
    PacedPorts& ports_;
    std::unique_ptr<SerialPort> inner_;
    std::chrono::steady_clock::time_point lineFreeAt_{};
  };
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
  double toolCpuS = 0;     // the thread that runs the procedure
  double processCpuS = 0;  // the whole process: the tool's thread and the simulator's
  double oversleepS = 0;   // what the pauses took beyond what was asked
  int newLines = 0;        // ptys brought up after a restart
};

template <typename Procedure>
Figures Measure(Unit& unit, Procedure procedure) {
  AccountingClock clock;
  PacedPorts ports(unit);
  ControllerLink link(clock, ports.ptys, ports);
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
  f.lineS = static_cast<double>(ports.lineBytes) * static_cast<double>(kByteTimeUs) / 1e6;
  f.newLines = unit.LinesUp() - lines0;
  return f;
}

bool Report(const char* name, const Figures& f) {
  const double work = f.wallS - f.waitsS;
  const double ratio = work / f.lineS;
  const bool pass = f.ok && ratio <= kTarget;
  std::printf(
      "%-24s %s wall %8.3f s  waits %7.3f s (+%.3f s late wake-ups)  wall-waits %7.3f s  "
      "line %7.3f s  ratio %5.3f  %s  (tool CPU %.3f s; new ptys after restart: %d)\n",
      name, f.ok ? "ok  " : "FAIL", f.wallS, f.waitsS, f.oversleepS, work, f.lineS, ratio,
      pass ? "within 1.1x" : "MISSES 1.1x", f.toolCpuS, f.newLines);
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
  DataFile file(files, DiagnosticLog::Discard());
  AnswerOk op;
  bool pass = true;

  {
    Unit old(Fast(sim::DefaultRegisters()));
    pass &= Report(
        "Diagnosis", Measure(old, [&](ControllerLink& link) {
          RunDiagnosis(link, op);
          return old.With([](sim::SimulatedController& c) { return c.TransactionCount() == 80; });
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
