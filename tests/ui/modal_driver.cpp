/*
 * Answers modal windows from a timer: every 2 ms Poll compares the active modal widget with the
 * first queued step and runs that step's action once its predicate holds. If no step fires for 20
 * s, it complains and closes the window. Message boxes answered through Answer are copied into
 * SeenBox records in the order they were answered, and texts() lists their texts in that order.
 */
#include "tests/ui/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <algorithm>

namespace quensel::qtui::testing {

SeenBox ReadBox(QMessageBox& box) {
  SeenBox seen;
  seen.caption = box.windowTitle();
  seen.text = box.text();
  seen.icon = box.icon();
  for (QAbstractButton* button : box.buttons()) {
    seen.buttons.push_back(box.standardButton(button));
    if (!button->icon().isNull()) seen.anyButtonHasIcon = true;
  }
  // Sorted so that tests compare the set of buttons whatever order the box lays them out in.
  std::sort(seen.buttons.begin(), seen.buttons.end());
  seen.owner = box.parentWidget();
  return seen;
}

ModalDriver::ModalDriver() : lastProgress_(std::chrono::steady_clock::now()) {
  // The first poll waits for the event loop. Because context_ is the timer's context, pending
  // polls are dropped when the driver is destroyed.
  QTimer::singleShot(1, &context_, [this] { Poll(); });
}

ModalDriver::~ModalDriver() {
  if (!steps_.empty()) ComplainOfModalWindows("still waiting for: " + steps_.front().what);
}

ModalDriver& ModalDriver::Answer(QMessageBox::StandardButton button,
                                 std::function<void(QMessageBox&)> before) {
  return On<QMessageBox>(
      [this, button, before](QMessageBox& box) {
        boxes_.push_back(ReadBox(box));
        if (before) before(box);
        if (button == QMessageBox::NoButton) {
          box.close();
        } else {
          box.button(button)->click();
        }
      },
      "a message box");
}

std::vector<QString> ModalDriver::texts() const {
  std::vector<QString> out;
  for (const SeenBox& box : boxes_) out.push_back(box.text);
  return out;
}

void ModalDriver::Poll() {
  // Scheduled before acting, so that a modal loop opened by the action is driven too.
  QTimer::singleShot(2, &context_, [this] { Poll(); });
  if (steps_.empty()) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal->isVisible() && steps_.front().ready(modal)) {
    // The step is moved out and popped before it acts, because act may open a nested modal loop in
    // which the next poll must already see the following step.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    lastProgress_ = std::chrono::steady_clock::now();
    step.act(modal);
    return;
  }
  if (std::chrono::steady_clock::now() - lastProgress_ > std::chrono::seconds(20)) {
    QString found = modal == nullptr ? QStringLiteral("no modal window")
                                     : QString::fromLatin1(modal->metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(modal)) found += QStringLiteral(": ") + box->text();
    ComplainOfModalWindows("waited in vain for " + steps_.front().what + "; found " +
                           found.toStdString());
    // Cleared so that the destructor does not complain a second time about the same step.
    steps_.clear();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->close();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    }
  }
}

}  // namespace quensel::qtui::testing
