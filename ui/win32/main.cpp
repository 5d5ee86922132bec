// Quensel.exe: the maintenance tool for exchanging an actuator's motor unit, with native
// Windows dialogs.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "platform/system_layers.h"
#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Every classic control class, the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
  InitCommonControlsEx(&controls);

  quensel::SystemLayers system = quensel::MakeSystemLayers();
  quensel::Session session(quensel::LayersOf(system));
  quensel::win32ui::CVelmoraDlg dialog(session);
  dialog.DoModal(nullptr);  // its result, OK or Cancel, is not looked at
  return 0;
}
