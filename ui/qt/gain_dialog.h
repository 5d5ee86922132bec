#pragma once

#include <QDialog>
#include <QLineEdit>
#include <optional>

#include "procedures/procedures.h"
#include "ui/qt/message_box.h"
#include "ui/qt/template_builder.h"
#include "ui/qt/window_menu.h"

namespace quensel::qtui {

// The gain dialog: two edit boxes, empty at every opening. OK accepts two values from 0
// to 15 (or tells the operator they are out of range and stays); Cancel, Escape and
// closing (its window menu's Close, Alt+F4) abandon the entry. Enter is OK.
class CGainGet : public QDialog {
  Q_OBJECT
 public:
  explicit CGainGet(QWidget* parent);

  // The gains the OK handler accepted; nullopt until then.
  std::optional<Gains> acceptedGains() const { return accepted_; }
  QLineEdit* g1Edit() const { return controls_.As<QLineEdit>(ui::kIdG1); }
  QLineEdit* g2Edit() const { return controls_.As<QLineEdit>(ui::kIdG2); }
  const TemplateControls& controls() const { return controls_; }
  WindowMenu& windowMenu() { return *menu_; }

  void OnOK();

 private:
  TemplateControls controls_;
  WindowMessages messages_{this};
  WindowMenu* menu_;
  std::optional<Gains> accepted_;
};

}  // namespace quensel::qtui
