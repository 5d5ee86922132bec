// The Linux layers, as one program needs them.
#include "platform/system_layers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/escaped_text.h"
#include "platform/linux/display_check.h"
#include "platform/linux/linux_file_store.h"
#include "platform/linux/local_wall_clock.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/termios_serial_port.h"
#include "platform/linux/udev_device_list.h"

namespace quensel {
namespace {

// Standard error: a terminal, or the desktop's journal for a program started from a menu.
// Escaped here, so that no caller can forget it: one failure is always one line.
class StandardErrorLog final : public DiagnosticLog {
 public:
  void Line(std::string_view text) override {
    const std::string line = EscapeControlCharacters(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
};

class EnvironmentDisplayCheck final : public DisplayCheck {
 public:
  std::optional<std::string> Problem(const std::string& program) override {
    // Asked once at start-up, before any other thread exists.
    return linux_platform::DisplayProblem(
        program,
        [](const char* name) { return std::getenv(name); },  // NOLINT(concurrency-mt-unsafe)
        linux_platform::LocalXServerAnswers);
  }
};

}  // namespace

SystemLayers MakeSystemLayers() {
  SystemLayers layers;
  layers.clock = std::make_unique<linux_platform::SteadyClock>();
  layers.wallClock = std::make_unique<linux_platform::LocalWallClock>();
  layers.devices = std::make_unique<linux_platform::UdevDeviceList>();
  layers.ports = std::make_unique<linux_platform::TermiosSerialPortOpener>();
  layers.files = std::make_unique<linux_platform::LinuxFileStore>();
  layers.codePage = std::make_unique<Utf8CodePage>();
  layers.log = std::make_unique<StandardErrorLog>();
  layers.display = std::make_unique<EnvironmentDisplayCheck>();
  return layers;
}

}  // namespace quensel
