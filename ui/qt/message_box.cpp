#include "ui/qt/message_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/qt/template_builder.h"
#include "ui/qt/ui_thread.h"

namespace quensel::ui {

QString ApplicationTitle() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

Answer ShowMessageBox(QWidget* owner, const Message& message) {
  RequireUiThread("ShowMessageBox");

  QMessageBox box(owner != nullptr && owner->isVisible() ? owner : nullptr);
  box.setWindowTitle(ApplicationTitle());
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(message.text));
  switch (message.icon) {
    case Icon::kNone:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case Icon::kWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case Icon::kError:
      box.setIcon(QMessageBox::Critical);
      break;
  }
  switch (message.buttons) {
    case Buttons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case Buttons::kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case Buttons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      break;
  }
  // Some styles decorate dialog buttons with icons; message boxes here have none.
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());

  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
      return Answer::kOk;
    case QMessageBox::Cancel:
      return Answer::kCancel;
    case QMessageBox::Yes:
      return Answer::kYes;
    case QMessageBox::No:
      return Answer::kNo;
    default:
      break;
  }
  // Closed without a button.
  return WayOut(message.buttons);
}

}  // namespace quensel::ui
