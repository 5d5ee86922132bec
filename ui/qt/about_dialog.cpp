/*
 * Builds the About box from its template, gives it the application icon, lets OK accept it and
 * attaches a window menu.
 */
#include "ui/qt/about_dialog.h"

#include <QPushButton>

#include "ui/icon/app_icon.h"
#include "ui/templates.h"

namespace quensel::qtui {

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
  controls_.Build(*this, ui::AboutTemplate());
  setWindowIcon(ui::ApplicationIcon());
  connect(controls_.As<QPushButton>(ui::kIdOk), &QPushButton::clicked, this, &QDialog::accept);
  menu_ = new WindowMenu(*this);
}

}  // namespace quensel::qtui
