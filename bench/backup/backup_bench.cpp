// quensel-cli's backup, on disk, beside an independent client that sends the very same
// requests over the same pseudo-terminal to the same simulated controller and writes the
// file once, as any backup must: the ratio of their wall times is what the tool's own work
// costs (the file writes above all). The two run in turn, round after round, so that both
// see the machine in much the same mood; medians are printed.
//
//   backup_bench [--rounds N]   (N defaults to 15)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/system_layers.h"
#include "procedures/session.h"
#include "sim/pty_ports.h"
#include "sim/pty_runner.h"
#include "sim/simulated_controller.h"
#include "ui/terminal/cli_run.h"
#include "ui/terminal/terminal.h"

namespace quensel::bench {
namespace {

namespace fs = std::filesystem;

class SilentTerminal final : public cli::Terminal {
 public:
  bool InputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return false; }
  std::optional<std::string> ReadLine() override { return std::nullopt; }
  void Error(std::string_view) override {}
  void Output(std::string_view) override {}
  int Interrupts() override { return 0; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads until `terminator` has arrived; false on a second of silence.
bool ReadUntil(int fd, std::string_view terminator, std::string& text) {
  text.clear();
  char buffer[256];
  while (text.find(terminator) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteText(int fd, std::string_view text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int OpenRaw(const std::string& slavePath) {
  const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// The independent client: the console's prompt, each request line and its reply, the
// trailing prompt, with no checks beyond the terminators; the port opened as often as the
// tool opens it (the main window's start-up read on a port of its own, then the backup);
// then a file of 80 values written in one flushed replace.
bool IndependentBackup(const std::string& slavePath, const std::vector<std::string>& requests,
                       const fs::path& file) {
  std::string text;
  bool ok = true;
  int fd = -1;
  for (std::size_t i = 0; i < requests.size() && ok; ++i) {
    if (i <= 1) {
      if (fd >= 0) ::close(fd);
      fd = OpenRaw(slavePath);
      if (fd < 0) return false;
    }
    ok = WriteText(fd, "\r") && ReadUntil(fd, ">", text);
    ok = ok && WriteText(fd, requests[i] + "\r\n") && ReadUntil(fd, "\r\n", text);
    ok = ok && WriteText(fd, "\r") && ReadUntil(fd, ">", text);
  }
  if (fd >= 0) ::close(fd);
  if (!ok) return false;
  std::string bytes = "[ACT1]\r\n";
  for (int i = 0; i < 80; ++i) bytes += "ADR_28" + std::to_string(10 + i) + "=12345\r\n";
  const fs::path temporary = file.string() + ".tmp";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  ok = WriteText(out, bytes) && ::fsync(out) == 0;
  ::close(out);
  ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && folder >= 0 && ::fsync(folder) == 0;
  if (folder >= 0) ::close(folder);
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace quensel::bench

int main(int argc, char** argv) {
  using namespace quensel;
  using namespace quensel::bench;
  int rounds = 15;
  if (argc == 3 && std::string_view(argv[1]) == "--rounds")
    rounds = std::max(1, std::atoi(argv[2]));

  sim::PtyRunner controller;
  if (!controller.Start()) {
    std::fprintf(stderr, "backup_bench: no pseudo-terminal\n");
    return 1;
  }
  sim::PtyPorts ports([&] { return controller.SlavePath(); });
  const SystemLayers system = MakeSystemLayers();
  const Layers layers{
      *system.clock,    ports, ports, *system.files, DiagnosticLog::Discard(), *system.codePage,
      *system.wallClock};
  const fs::path root =
      fs::temp_directory_path() / ("quensel-backup-bench-" + std::to_string(::getpid()));

  std::vector<double> tool;
  std::vector<double> client;
  std::size_t frames = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each in a fresh folder, as on a technician's first backup there.
    const fs::path toolFolder = root / ("tool-" + std::to_string(round));
    const fs::path clientFolder = root / ("client-" + std::to_string(round));
    fs::create_directories(toolFolder);
    fs::create_directories(clientFolder);

    const std::size_t before =
        controller.WithController([](sim::SimulatedController& c) { return c.Requests().size(); });
    SilentTerminal terminal;
    auto t0 = std::chrono::steady_clock::now();
    const cli::ExitStatus status = cli::RunCli(
        {"backup", "--data-file", (toolFolder / "zlk.ini").string()}, layers, terminal,
        [] { return std::vector<AccessFinding>{}; }, PlaceOf);
    tool.push_back(Seconds(t0));
    if (status != cli::ExitStatus::kSuccess) {
      std::fprintf(stderr, "backup_bench: quensel-cli backup exited %d\n",
                   static_cast<int>(status));
      return 1;
    }
    std::vector<std::string> requests = controller.WithController([&](sim::SimulatedController& c) {
      const std::vector<std::string> all = c.Requests();
      return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    });
    frames = requests.size();

    t0 = std::chrono::steady_clock::now();
    if (!IndependentBackup(controller.SlavePath(), requests, clientFolder / "zlk.ini")) {
      std::fprintf(stderr, "backup_bench: the independent client failed\n");
      return 1;
    }
    client.push_back(Seconds(t0));
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);

  const double toolS = Median(tool);
  const double clientS = Median(client);
  std::printf(
      "backup on disk, %d rounds, %zu requests each: quensel-cli backup %.1f ms, independent "
      "client (same requests, file written once) %.1f ms; ratio %.2f (goal: within 1.3)\n",
      rounds, frames, 1000.0 * toolS, 1000.0 * clientS, toolS / clientS);
  return 0;
}
