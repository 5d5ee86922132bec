// Quensel.exe: the maintenance tool for exchanging an actuator's motor unit, with native
// Windows dialogs.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "data/data_file.h"
#include "platform/system_layers.h"
#include "ui/win32/velmora_dlg.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Every classic control class, the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
  InitCommonControlsEx(&controls);

  quensel::SystemLayers system = quensel::MakeSystemLayers();
  quensel::DataFile file(*system.files, *system.log, *system.codePage);
  file.KeepHistory(*system.wallClock);
  quensel::win32ui::CVelmoraDlg dialog(*system.clock, *system.devices, *system.ports, file);
  dialog.DoModal(nullptr);  // its result, OK or Cancel, is not looked at
  return 0;
}
