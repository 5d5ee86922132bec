// Quensel.exe: the maintenance tool for exchanging an actuator's motor unit, with native
// Windows dialogs.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
// For the declaration only: the function is looked up when needed.
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/run_names.h"
#include "platform/system_layers.h"
#include "platform/windows/wide_text.h"
#include "procedures/traffic_log_file.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_box.h"
#include "ui/win32/system_library.h"

namespace {

// Whether anything but blanks follows the program's name, which ends, as CommandLineToArgvW
// reads it, at the closing quote when it starts with one and otherwise at the first blank.
bool HasArguments(std::wstring_view line) {
  std::size_t end = 0;
  if (line.starts_with(L'"')) {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    end = std::min(line.find_first_of(L" \t"), line.size());
  }
  return line.find_first_not_of(L" \t", end) != std::wstring_view::npos;
}

// The arguments after the program's name, split as CommandLineToArgvW splits them. Most starts
// have none, and the shell library that splits them is then not loaded at all: it and the
// libraries it brings in would only delay the first window.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  const wchar_t* line = GetCommandLineW();
  if (!HasArguments(line)) return args;
  auto* split = quensel::win32ui::SystemFunctionOf<decltype(CommandLineToArgvW)>(
      L"shell32.dll", "CommandLineToArgvW");
  int argc = 0;
  if (LPWSTR* argv = split != nullptr ? split(line, &argc) : nullptr) {
    for (int i = 1; i < argc; ++i) args.push_back(quensel::windows_platform::Narrow(argv[i]));
    LocalFree(argv);
  }
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Every classic control class, the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
  InitCommonControlsEx(&controls);

  // --log FILE (a shortcut's or a console's argument): every transaction with the
  // controller, for a support person.
  const std::vector<std::string> args = Arguments();

  // Never the data file or a copy the history keeps: refused before anything is opened or sent.
  quensel::SystemLayers system = quensel::MakeSystemLayers();
  const quensel::Layers layers = quensel::LayersOf(system);
  quensel::TrafficLogFile traffic(layers, args, quensel::PlaceOf);
  if (const auto& refused = traffic.refused()) {
    system.log->Line(*refused);
    quensel::win32ui::ShowMessageBox(nullptr, quensel::LogRefusalMessage(*refused));
    return 1;
  }
  {
    quensel::Session session(traffic.layers());
    session.KeepJournal(
        {quensel::record::Face::kWin32, quensel::LoginName(), quensel::ComputerName()});
    quensel::win32ui::CVelmoraDlg dialog(session);
    dialog.DoModal(nullptr);  // its result, OK or Cancel, is not looked at
  }
  if (const auto incomplete = traffic.Finish()) system.log->Line(*incomplete);
  return 0;
}
