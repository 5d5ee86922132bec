#include "ui/qt/gain_dialog.h"

#include <QPushButton>

#include "procedures/procedure_frame.h"
#include "ui/templates.h"

namespace quensel::qtui {

CGainGet::CGainGet(QWidget* parent) : QDialog(parent) {
  controls_.Build(*this, ui::GainTemplate());
  connect(controls_.As<QPushButton>(ui::kIdOk), &QPushButton::clicked, this, &CGainGet::OnOK);
  connect(controls_.As<QPushButton>(ui::kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
  // No title bar, but the window menu all the same.
  menu_ = new WindowMenu(*this);
}

void CGainGet::OnOK() {
  const std::optional<Gains> gains =
      AcceptGains(g1Edit()->text().toStdString(), g2Edit()->text().toStdString(), messages_);
  if (!gains) return;  // told; the texts stay as typed
  accepted_ = *gains;
  accept();
}

}  // namespace quensel::qtui
