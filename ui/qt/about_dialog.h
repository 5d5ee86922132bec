#pragma once

#include <QDialog>

#include "ui/qt/template_builder.h"
#include "ui/qt/window_menu.h"

namespace quensel::qtui {

// The About box: the icon, the name, the version and the maker's notice. OK, Enter,
// Escape and the close box close it.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* owner);
  const TemplateControls& controls() const { return controls_; }
  WindowMenu& windowMenu() { return *menu_; }

 private:
  TemplateControls controls_;
  WindowMenu* menu_;
};

}  // namespace quensel::qtui
