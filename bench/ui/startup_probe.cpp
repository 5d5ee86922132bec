// The application's start-up, instrumented: runs exactly as Quensel does up to the moment
// its main window has painted itself for the first time, then reports how much memory the
// process holds, closes the window and ends. The startup benchmark times it from outside.
//
// Layers: the simulated controller on the in-memory bus by default; with
// QUENSEL_PROBE_LAYERS=linux the production layers (udev, termios), for runs under the
// emulated USB controller.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/system_layers.h"
#include "sim/memory_bus.h"
#include "ui/qt/main_window.h"
#include "ui/qt/velmora_app.h"

namespace {

long StatusKib(const QByteArray& status, const char* field) {
  const qsizetype at = status.indexOf(field);
  if (at < 0) return -1;
  return std::strtol(status.constData() + at + std::strlen(field), nullptr, 10);
}

// Waits for the main window's first paint; then reports and closes it.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(int fd) : fd_(fd) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!reported_ && event->type() == QEvent::Paint) {
      if (auto* window = qobject_cast<quensel::ui::CVelmoraDlg*>(watched)) {
        reported_ = true;
        // After the paint has been carried out.
        QTimer::singleShot(0, window, [this, window] {
          QFile file(QStringLiteral("/proc/self/status"));
          QByteArray status;
          if (file.open(QIODevice::ReadOnly)) status = file.readAll();
          char line[96];
          const int n = std::snprintf(line, sizeof line, "shown %ld %ld\n",
                                      StatusKib(status, "VmRSS:"), StatusKib(status, "VmHWM:"));
          if (::write(fd_, line, static_cast<std::size_t>(n)) != n) std::perror("probe report");
          window->reject();
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int fd_;
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* fdText = std::getenv("QUENSEL_PROBE_FD");
  const int fd = fdText != nullptr ? std::atoi(fdText) : STDOUT_FILENO;

  QApplication application(argc, argv);
  FirstPaint watcher(fd);
  application.installEventFilter(&watcher);

  quensel::ui::CVelmoraApp app;
  quensel::SystemLayers system = quensel::MakeSystemLayers();
  const char* layers = std::getenv("QUENSEL_PROBE_LAYERS");
  if (layers != nullptr && std::string_view(layers) == "linux") {
    return app.InitInstance(quensel::LayersOf(system));
  }
  quensel::sim::VirtualClock clock;
  quensel::sim::MemoryBus bus(clock);
  bus.Attach();
  quensel::Layers simulated = quensel::LayersOf(system);
  return app.InitInstance({clock, bus, bus, simulated.files, simulated.log, simulated.codePage});
}
