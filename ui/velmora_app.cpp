#include "ui/velmora_app.h"

#include <QApplication>

#include "data/data_file.h"
#include "ui/app_icon.h"
#include "ui/dialog_units.h"
#include "ui/velmora_dlg.h"

namespace quensel::ui {

void CVelmoraApp::PrepareApplication() {
  // The main window's modal loop is the application's only loop; closing a window must
  // not end it behind its back.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(DialogFont());
  QApplication::setWindowIcon(ApplicationIcon());
}

int CVelmoraApp::InitInstance(const Layers& layers) {
  PrepareApplication();

  DataFile file(layers.files, layers.log);
  if (layers.wallClock != nullptr) file.KeepHistory(*layers.wallClock);
  CVelmoraDlg dialog(layers.clock, layers.devices, layers.ports, layers.log, file);
  dialog.DoModal();
  return 0;
}

}  // namespace quensel::ui
