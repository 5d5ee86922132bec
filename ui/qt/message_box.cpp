#include "ui/qt/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>

#include "ui/qt/template_builder.h"
#include "ui/qt/ui_thread.h"

namespace quensel::qtui {
namespace {

// The application's style, except that dialog buttons are made without icons. A message box's
// buttons show none; made with icons, each would first be looked up in the icon theme and
// loaded through the image plugins, only to be thrown away, at the most visible moment: the
// first window when no controller is plugged in. Only for making the buttons: a second
// instance of a style does not measure quite as the application's own does.
class ButtonsWithoutIconsStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// One for the process, made on first use and owned by the application. Null when the
// application's style cannot be made a second time; the buttons' icons are then removed
// after the fact.
QStyle* ButtonsWithoutIcons() {
  static QStyle* const style = []() -> QStyle* {
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base == nullptr) return nullptr;
    auto* proxy = new ButtonsWithoutIconsStyle(base);
    proxy->setParent(qApp);
    return proxy;
  }();
  return style;
}

}  // namespace

QString ApplicationTitle() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

Answer ShowMessageBox(QWidget* owner, const Message& message) {
  RequireUiThread("ShowMessageBox");

  QMessageBox box(owner != nullptr && owner->isVisible() ? owner : nullptr);
  // The button box hands its style on to each button it makes.
  QStyle* const noIcons = ButtonsWithoutIcons();
  auto* const buttonBox = noIcons != nullptr ? box.findChild<QDialogButtonBox*>() : nullptr;
  if (buttonBox != nullptr) buttonBox->setStyle(noIcons);
  box.setWindowTitle(ApplicationTitle());
  box.setTextFormat(Qt::PlainText);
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
  // The text after the icon: the icon is looked up in the icon theme while the font database,
  // which the text needs, may still be being read on its own thread.
  box.setText(DisplayText(message.text));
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
  // Made, the box and its buttons go back to the application's style, which draws them.
  if (buttonBox != nullptr) {
    buttonBox->setStyle(nullptr);
    for (QAbstractButton* button : box.buttons()) button->setStyle(nullptr);
  }
  // Some styles decorate dialog buttons with icons; message boxes here have none (already so
  // when the buttons were made with the style above).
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

}  // namespace quensel::qtui
