// The Windows layers, as one program needs them.
#include "platform/system_layers.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/escaped_text.h"
#include "platform/windows/ansi_code_page.h"
#include "platform/windows/comm_serial_port.h"
#include "platform/windows/local_wall_clock.h"
#include "platform/windows/setupapi_device_list.h"
#include "platform/windows/tick_clock.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_file_store.h"

namespace quensel {
namespace {

// A program of the window subsystem has no console: each line goes to the debugger's
// output (a debugger, or DebugView, shows it), and to standard error as well when the
// program was given one (started from a console with its output redirected, or by a test).
// Escaped here, so that no caller can forget it: one failure is always one line.
class DebugOutputLog final : public DiagnosticLog {
 public:
  void Line(std::string_view text) override {
    const std::string escaped = EscapeControlCharacters(text);
    const std::wstring line = windows_platform::Widen(escaped) + L"\r\n";
    OutputDebugStringW(line.c_str());
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "%s\n", escaped.c_str());
      std::fflush(stderr);
    }
  }
};

// A Windows session always has a desktop to show windows on.
class DesktopAlwaysThere final : public DisplayCheck {
 public:
  std::optional<std::string> Problem(const std::string&) override { return std::nullopt; }
};

}  // namespace

SystemLayers MakeSystemLayers() {
  SystemLayers layers;
  layers.clock = std::make_unique<windows_platform::TickClock>();
  layers.wallClock = std::make_unique<windows_platform::LocalWallClock>();
  layers.devices = std::make_unique<windows_platform::SetupApiDeviceList>();
  layers.ports = std::make_unique<windows_platform::CommSerialPortOpener>();
  layers.files = std::make_unique<windows_platform::Win32FileStore>();
  layers.codePage = std::make_unique<windows_platform::AnsiCodePage>();
  layers.log = std::make_unique<DebugOutputLog>();
  layers.display = std::make_unique<DesktopAlwaysThere>();
  return layers;
}

}  // namespace quensel
