#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "procedures/operator.h"

namespace quensel::qtui {

// The application title: the running executable's file name without directory and
// extension. Every message box carries it as caption.
QString ApplicationTitle();

// One modal message box, shown by the user-interface thread, which waits until the
// operator has closed it. `owner` is the window in front (null before any is shown).
Answer ShowMessageBox(QWidget* owner, const Message& message);

// Message boxes owned by one window, for the procedures that run on the user-interface
// thread (Diagnosis, the Post-replacement question and pre-check, start-up).
class WindowMessages : public OperatorMessages {
 public:
  explicit WindowMessages(QWidget* owner) : owner_(owner) {}
  Answer Show(const Message& message) override { return ShowMessageBox(owner_, message); }

 private:
  QPointer<QWidget> owner_;
};

}  // namespace quensel::qtui
