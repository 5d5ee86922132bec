#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "sim/memory_bus.h"
#include "sim/memory_file_store.h"
#include "sim/virtual_clock.h"
#include "ui/qt/main_window.h"

// Readable failure messages for the Qt values the window tests compare.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QSize& size, std::ostream* out) {
  *out << size.width() << "x" << size.height();
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height() << ")";
}

namespace quensel::ui::testing {

// A message box as the operator saw it, read from the box itself.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
  bool anyButtonHasIcon = false;
  QWidget* owner = nullptr;
};

// Plays the operator at the modal windows: waits for each expected modal window in turn
// (a message box, a dialog), acts on it, and fails the test (closing what it can) when an
// expected window does not come.
class ModalDriver {
 public:
  ModalDriver();
  ~ModalDriver();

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

SeenBox ReadBox(QMessageBox& box);

// Processes events until `done` holds; false after `timeoutMs` of real time.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// One simulated bench: virtual clock, in-memory bus, in-memory data file.
struct Rig {
  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  sim::MemoryFileStore files{"/virtual/work"};
  Layers layers{clock, bus, bus, files, DiagnosticLog::Discard(), CodePage::Utf8()};
  Session session{layers};
  DataFile& file = session.dataFile();

  std::unique_ptr<CVelmoraDlg> MainWindow() { return std::make_unique<CVelmoraDlg>(session); }
  std::string DataPath() { return file.Path(); }
};

// A scenario of the default (old) unit with some registers changed.
sim::Scenario WithRegisters(std::map<std::uint16_t, std::uint16_t> changes,
                            std::map<std::uint16_t, std::uint16_t> base = sim::DefaultRegisters());

}  // namespace quensel::ui::testing
