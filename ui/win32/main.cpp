// Quensel.exe: the maintenance tool for exchanging an actuator's motor unit, with native
// Windows dialogs.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/system_layers.h"
#include "platform/windows/wide_text.h"
#include "tools/quensel-cli/traffic_log_file.h"
#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Every classic control class, the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
  InitCommonControlsEx(&controls);

  // --log FILE (a shortcut's or a console's argument): every transaction with the
  // controller, for a support person.
  std::vector<std::string> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) args.push_back(quensel::windows_platform::Narrow(argv[i]));
    LocalFree(argv);
  }

  quensel::SystemLayers system = quensel::MakeSystemLayers();
  quensel::cli::TrafficLogFile traffic(quensel::LayersOf(system), quensel::cli::LogOption(args));
  if (traffic.failed()) return 1;
  quensel::Session session(traffic.layers());
  quensel::win32ui::CVelmoraDlg dialog(session);
  dialog.DoModal(nullptr);  // its result, OK or Cancel, is not looked at
  return 0;
}
