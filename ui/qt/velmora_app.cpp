#include "ui/qt/velmora_app.h"

#include <QApplication>

#include "ui/icon/app_icon.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/main_window.h"

namespace quensel::qtui {

void CVelmoraApp::PrepareApplication() {
  // The main window's modal loop is the application's only loop; closing a window must
  // not end it behind its back.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(DialogFont());
  QApplication::setWindowIcon(ui::ApplicationIcon());
}

int CVelmoraApp::InitInstance(const Layers& layers, const std::optional<JournalSigner>& signer) {
  PrepareApplication();

  Session session(layers);
  if (signer) session.KeepJournal(*signer);
  CVelmoraDlg dialog(session);
  dialog.DoModal();
  return 0;
}

}  // namespace quensel::qtui
