#include "ui/qt/about_dialog.h"

#include <QPushButton>

#include "ui/icon/app_icon.h"
#include "ui/templates.h"

namespace quensel::ui {

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
  controls_.Build(*this, AboutTemplate());
  setWindowIcon(ApplicationIcon());
  connect(controls_.As<QPushButton>(kIdOk), &QPushButton::clicked, this, &QDialog::accept);
  menu_ = new WindowMenu(*this);
}

}  // namespace quensel::ui
