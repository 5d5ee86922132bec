#pragma once

// Plays the operator at the Qt windows' modal loops: the window tests and the screenshot
// tool both go through the procedures this way.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quensel::qtui::testing {

// What the driver says when an expected modal window does not come, or is still awaited
// when the driver goes. Each program that drives windows defines it: a test failure in the
// tests, a message and a failing exit status in the screenshot tool.
void ComplainOfModalWindows(const std::string& what);

// A message box as the operator saw it, read from the box itself.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
  bool anyButtonHasIcon = false;
  QWidget* owner = nullptr;
};

SeenBox ReadBox(QMessageBox& box);

// Waits for each expected modal window in turn (a message box, a dialog), acts on it, and
// complains (closing what it can) when an expected window does not come within 20 s.
class ModalDriver {
 public:
  ModalDriver();
  ~ModalDriver();
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  // A modal window of type T for which `ready` holds; then `act` runs on it.
  template <class T>
  ModalDriver& When(std::function<bool(T&)> ready, std::function<void(T&)> act, std::string what) {
    steps_.push_back(Step{[ready](QWidget* w) {
                            T* t = qobject_cast<T*>(w);
                            return t != nullptr && ready(*t);
                          },
                          [act](QWidget* w) { act(*qobject_cast<T*>(w)); }, std::move(what)});
    return *this;
  }
  template <class T>
  ModalDriver& On(std::function<void(T&)> act, std::string what) {
    return When<T>([](T&) { return true; }, std::move(act), std::move(what));
  }
  // A message box: recorded, then answered with `button` (NoButton: closed by its close box).
  ModalDriver& Answer(QMessageBox::StandardButton button,
                      std::function<void(QMessageBox&)> before = {});

  bool Done() const { return steps_.empty(); }
  const std::vector<SeenBox>& boxes() const { return boxes_; }
  std::vector<QString> texts() const;

 private:
  struct Step {
    std::function<bool(QWidget*)> ready;
    std::function<void(QWidget*)> act;
    std::string what;
  };
  void Poll();

  QObject context_;
  std::deque<Step> steps_;
  std::vector<SeenBox> boxes_;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace quensel::qtui::testing
