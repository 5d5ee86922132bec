// Wall time of each procedure over a real pseudo-terminal against the simulated controller
// pacing both directions at 115200 Bd, with the mandated waits (pauses, restart windows,
// status-wait pauses) taken out, compared with the line time of its traffic; and the CPU
// time of one complete home position adjustment against its wall time.
//
// Prints one line per procedure; exits 1 when a procedure fails or misses the 1.1 x target.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "data/profile_text.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/termios_serial_port.h"
#include "platform/profile_file.h"
#include "procedures/procedures.h"
#include "sim/simulated_controller.h"

namespace quensel::bench {
namespace {

constexpr std::uint64_t kByteTimeUs = 87;  // 10 bits at 115200 Bd
constexpr double kTarget = 1.1;

std::uint64_t NowUs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

double ThreadCpuSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The simulated controller behind the master side of a pty. The tool's bytes reach it no
// faster than the line carries them; its replies leave at the line rate (the simulator's
// own pacing).
class PtyController {
 public:
  explicit PtyController(sim::Scenario scenario) : controller_(std::move(scenario)) {
    controller_.scenario().paceAt115200 = true;
    int slave = -1;
    char name[256];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) std::abort();
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    keepSlave_ = slave;  // keeps the line up while the tool has the port closed
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Loop(); });
  }
  ~PtyController() {
    stop_ = true;
    thread_.join();
    close(master_);
    close(keepSlave_);
  }

  const std::string& SlavePath() const { return slavePath_; }
  bool Present() {
    std::lock_guard lock(mutex_);
    return controller_.Present(NowUs() / 1000);
  }
  void PortOpened() {
    std::lock_guard lock(mutex_);
    inbound_.clear();
    controller_.PortOpened(NowUs() / 1000);
  }
  template <typename F>
  auto With(F f) {
    std::lock_guard lock(mutex_);
    return f(controller_);
  }
  double LoopCpuSeconds() const { return loopCpu_.load(); }

 private:
  void Loop() {
    clockid_t self{};
    pthread_getcpuclockid(pthread_self(), &self);
    std::string out;
    while (!stop_) {
      std::uint8_t buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      const std::uint64_t now = NowUs();
      std::optional<std::uint64_t> next;
      {
        std::lock_guard lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
          inFreeAtUs_ = std::max(now, inFreeAtUs_) + kByteTimeUs;
          inbound_.emplace_back(buf[i], inFreeAtUs_);
        }
        while (!inbound_.empty() && inbound_.front().second <= now) {
          controller_.ReceiveUs(inbound_.front().first, inbound_.front().second);
          inbound_.pop_front();
        }
        out.clear();
        while (auto b = controller_.TransmitUs(now)) out.push_back(static_cast<char>(*b));
        if (!inbound_.empty()) next = inbound_.front().second;
        if (auto due = controller_.NextByteDueUs(); due && (!next || *due < *next)) next = due;
      }
      if (!out.empty()) {
        std::size_t done = 0;
        while (done < out.size()) {
          const ssize_t w = write(master_, out.data() + done, out.size() - done);
          if (w > 0)
            done += static_cast<std::size_t>(w);
          else
            break;
        }
      }
      // Sleep until a byte is due or the tool writes, at most 1 ms.
      std::uint64_t waitUs = 1000;
      if (next) waitUs = *next > now ? std::min<std::uint64_t>(*next - now, 1000) : 0;
      pollfd p{master_, POLLIN, 0};
      const timespec ts{0, static_cast<long>(waitUs * 1000)};
      ppoll(&p, 1, &ts, nullptr);
      loopCpu_.store(ThreadCpuSeconds(self));
    }
  }

  std::mutex mutex_;
  sim::SimulatedController controller_;
  std::deque<std::pair<std::uint8_t, std::uint64_t>> inbound_;
  std::uint64_t inFreeAtUs_ = 0;
  int master_ = -1;
  int keepSlave_ = -1;
  std::string slavePath_;
  std::atomic<bool> stop_{false};
  std::atomic<double> loopCpu_{0};
  std::thread thread_;
};

// The real clock, keeping account of every pause the procedures ask for.
class AccountingClock : public Clock {
 public:
  std::uint64_t NowMs() override { return inner_.NowMs(); }
  void SleepMs(std::uint64_t ms) override {
    slept_ += ms;
    const auto t0 = std::chrono::steady_clock::now();
    inner_.SleepMs(ms);
    actualSleepS_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::uint64_t slept_ = 0;
  double actualSleepS_ = 0;

 private:
  linux_platform::SteadyClock inner_;
};

// COM1 is the pty while the controller is present; bytes on the line are counted.
class PtyBus : public DeviceList, public SerialPortOpener {
 public:
  explicit PtyBus(PtyController& pty) : pty_(pty) {}
  std::optional<std::vector<PresentDevice>> PresentDevices() override {
    std::vector<PresentDevice> list;
    if (pty_.Present())
      list.push_back({{"USB\\VID_1D7A&PID_3100&REV_0100"}, "USB Serial Device (COM1)"});
    return list;
  }
  std::unique_ptr<SerialPort> Open(int portNumber) override {
    if (portNumber != 1 || !pty_.Present()) return nullptr;
    auto port = linux_platform::OpenSerialDevice(pty_.SlavePath());
    if (!port) return nullptr;
    pty_.PortOpened();
    return std::make_unique<Counting>(*this, std::move(port));
  }
  std::uint64_t lineBytes = 0;

 private:
  class Counting : public SerialPort {
   public:
    Counting(PtyBus& bus, std::unique_ptr<SerialPort> inner)
        : bus_(bus), inner_(std::move(inner)) {}
    long Write(const std::uint8_t* data, std::size_t size) override {
      const long n = inner_->Write(data, size);
      if (n > 0) bus_.lineBytes += static_cast<std::uint64_t>(n);
      return n;
    }
    std::optional<std::uint8_t> ReadByte() override {
      auto b = inner_->ReadByte();
      if (b) ++bus_.lineBytes;
      return b;
    }

   private:
    PtyBus& bus_;
    std::unique_ptr<SerialPort> inner_;
  };
  PtyController& pty_;
};

class MemoryProfile : public ProfileFile {
 public:
  std::string CurrentDirectory() override { return "/bench"; }
  std::string ReadString(const std::string&, std::string_view section, std::string_view key,
                         std::string_view defaultText) override {
    return profile_text::ReadKey(text_, section, key, defaultText);
  }
  bool WriteString(const std::string&, std::string_view section, std::string_view key,
                   std::string_view value) override {
    auto next = profile_text::WriteKey(text_, section, key, value);
    if (!next) return false;
    text_ = std::move(*next);
    return true;
  }

 private:
  std::string text_;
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
  double toolCpuS = 0;
  double simCpuS = 0;
  double oversleepS = 0;  // what the pauses took beyond what was asked
};

template <typename Procedure>
Figures Measure(PtyController& pty, Procedure procedure) {
  AccountingClock clock;
  PtyBus bus(pty);
  ControllerLink link(clock, bus, bus);
  clockid_t self{};
  pthread_getcpuclockid(pthread_self(), &self);
  const double cpu0 = ThreadCpuSeconds(self);
  const double sim0 = pty.LoopCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  Figures f;
  f.ok = procedure(link);
  link.Close();
  f.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.toolCpuS = ThreadCpuSeconds(self) - cpu0;
  f.simCpuS = pty.LoopCpuSeconds() - sim0;
  f.waitsS = static_cast<double>(clock.slept_) / 1000.0;
  f.oversleepS = clock.actualSleepS_ - f.waitsS;
  f.lineS = static_cast<double>(bus.lineBytes) * static_cast<double>(kByteTimeUs) / 1e6;
  return f;
}

bool Report(const char* name, const Figures& f) {
  const double work = f.wallS - f.waitsS;
  const double ratio = work / f.lineS;
  const bool pass = f.ok && ratio <= kTarget;
  std::printf(
      "%-24s %s wall %8.3f s  waits %7.3f s (+%.3f s late wake-ups)  wall-waits %7.3f s  "
      "line %7.3f s  ratio %5.3f  %s\n",
      name, f.ok ? "ok  " : "FAIL", f.wallS, f.waitsS, f.oversleepS, work, f.lineS, ratio,
      pass ? "within 1.1x" : "MISSES 1.1x");
  return pass;
}

sim::Scenario Fast(std::map<std::uint16_t, std::uint16_t> registers) {
  sim::Scenario s;
  s.registers = std::move(registers);
  s.restartDownMs = 500;  // back within the 1000 ms pause after closing
  return s;
}

}  // namespace
}  // namespace quensel::bench

int main() {
  using namespace quensel;
  using namespace quensel::bench;
  MemoryProfile profile;
  DataFile file(profile);
  AnswerOk op;
  bool pass = true;

  {
    PtyController old(Fast(sim::DefaultRegisters()));
    pass &= Report(
        "Diagnosis", Measure(old, [&](ControllerLink& link) {
          RunDiagnosis(link, op);
          return old.With([](sim::SimulatedController& c) { return c.TransactionCount() == 80; });
        }));
    pass &= Report("Pre-replacement", Measure(old, [&](ControllerLink& link) {
                     Progress progress;
                     return link.Discover() && link.Open(link.PortNumber()) &&
                            RunBackup(link, file, op, progress);
                   }));
  }
  {
    PtyController unit(Fast(sim::NewMaintenancePartRegisters()));
    pass &= Report("Post-replacement", Measure(unit, [&](ControllerLink& link) {
                     Progress progress;
                     return CheckReplacedUnit(link, file, op) && link.Discover() &&
                            link.Open(link.PortNumber()) &&
                            RunPostReplacement(link, file, op, progress);
                   }));
    Figures home;
    pass &= Report("Home position adjustment",
                   home = Measure(unit, [&](ControllerLink& link) {
                     Progress progress;
                     return link.Discover() && link.Open(link.PortNumber()) &&
                            RunHomeAdjustment(link, file, op, progress, Gains{});
                   }));
    std::printf(
        "Home position adjustment CPU: tool thread %.3f s, simulator thread %.3f s, "
        "wall %.3f s (tool %.2f %% of wall)\n",
        home.toolCpuS, home.simCpuS, home.wallS, 100.0 * home.toolCpuS / home.wallS);
  }
  return pass ? 0 : 1;
}
