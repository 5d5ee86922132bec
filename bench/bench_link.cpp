// Milliseconds per ReadWord over the ways the link can reach a controller, beside the
// line time of one ReadWord at 115200 Bd 8N1.
//
// A ReadWord moves about 40 characters: CR, the 17-character request frame and CR from
// the tool; CR LF ">", the 15-character reply line and CR LF ">" from the controller.
// At 10 bits a character that is 40 * 10 / 115200 s = 3.47 ms of line time. The paced pty
// (c) should stay within 1.1 times that.
//
// The emulated USB device (d) needs the umockdev preload: the binary first runs (a) to (c)
// as it is, then runs itself again under the preload for (d), so that the preload's own
// cost does not colour the other figures.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/controller_link.h"
#include "platform/system_layers.h"
#include "protocol/serial_line.h"
#include "sim/memory_bus.h"
#include "sim/pty_ports.h"
#include "sim/pty_runner.h"
#include "sim/usb/preload.h"
#include "sim/usb/usb_testbed.h"

namespace quensel {
namespace {

constexpr double kCharactersPerReadWord = 40;
constexpr double kLineTimeMs =
    kCharactersPerReadWord * protocol::kBitsPerByte / protocol::kBaudRate * 1000;
constexpr std::uint16_t kRegister = 0x0720;

// Runs ReadWord for every iteration and reports its time against the line time.
void MeasureReadWords(benchmark::State& state, ControllerLink& link) {
  if (!link.DiscoverAndOpen()) {
    state.SkipWithError("no controller");
    return;
  }
  std::uint16_t value = 0;
  std::int64_t failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!link.ReadRegister(kRegister, value)) ++failures;
    benchmark::DoNotOptimize(value);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double perReadWord = ms / static_cast<double>(state.iterations());
  state.counters["ms_per_ReadWord"] = perReadWord;
  state.counters["line_time_ms"] = kLineTimeMs;
  state.counters["x_line_time"] = perReadWord / kLineTimeMs;
  if (failures > 0) state.SkipWithError("a ReadWord failed");
  link.Close();
}

void BM_MemoryBus(benchmark::State& state) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  bus.Attach();
  ControllerLink link(clock, bus, bus, DiagnosticLog::Discard());
  MeasureReadWords(state, link);
}
BENCHMARK(BM_MemoryBus)->Name("(a) MemoryBus")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pty(benchmark::State& state, bool paced) {
  sim::Scenario scenario;
  scenario.paceAt115200 = paced;
  sim::PtyRunner runner(scenario);
  if (!runner.Start()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  sim::PtyPorts ports([&] { return runner.SlavePath(); });
  const SystemLayers system = MakeSystemLayers();
  ControllerLink link(*system.clock, ports, ports, *system.log);
  MeasureReadWords(state, link);
}
BENCHMARK_CAPTURE(BM_Pty, plain, false)
    ->Name("(b) Pty")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Pty, paced, true)
    ->Name("(c) PtyPacedAt115200")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UsbDevice(benchmark::State& state, bool ioctlHandler) {
  if (!sim::usb::PreloadActive()) {
    state.SkipWithError("needs the umockdev preload");
    return;
  }
  sim::usb::UsbTestbed testbed;
  sim::usb::ControllerOptions options;
  options.ioctlHandler = ioctlHandler;
  if (testbed.AddController(options) == nullptr) {
    state.SkipWithError("no emulated controller");
    return;
  }
  const SystemLayers system = MakeSystemLayers();
  ControllerLink link(*system.clock, *system.devices, *system.ports, *system.log);
  MeasureReadWords(state, link);
}
BENCHMARK_CAPTURE(BM_UsbDevice, plain, false)
    ->Name("(d) UsbDevice")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_UsbDevice, ioctl_handler, true)
    ->Name("(d) UsbDeviceWithIoctlHandler")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quensel

int main(int argc, char** argv) {
  const bool usbPart = quensel::sim::usb::PreloadActive();
  std::vector<std::string> original(argv, argv + argc);
  std::vector<std::string> args = original;
  bool filtered = false;
  for (const auto& a : args) filtered = filtered || a.starts_with("--benchmark_filter");
  if (!filtered)
    args.push_back(usbPart ? "--benchmark_filter=UsbDevice" : "--benchmark_filter=^\\([abc]\\)");
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  int count = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
  benchmark::Initialize(&count, pointers.data());
  if (!usbPart) {
    std::printf(
        "Line time of one ReadWord (about %.0f characters at 115200 Bd 8N1): %.2f ms; "
        "target for (c): %.2f ms (1.1x)\n",
        quensel::kCharactersPerReadWord, quensel::kLineTimeMs, 1.1 * quensel::kLineTimeMs);
    std::fflush(stdout);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (usbPart || filtered) return 0;

  // (d): the same program again, under the preload.
  std::fflush(stdout);
  original[0] = "/proc/self/exe";
  const pid_t child = quensel::sim::usb::SpawnUnderPreload(original);
  if (child < 0) {
    std::fprintf(stderr, "cannot run the emulated USB part\n");
    return 1;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
