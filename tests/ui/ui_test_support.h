#pragma once

#include <QApplication>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "sim/memory_bus.h"
#include "sim/memory_file_store.h"
#include "sim/set_wall_clock.h"
#include "sim/virtual_clock.h"
#include "tests/register_scenario.h"
#include "tests/ui/modal_driver.h"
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

namespace quensel::qtui::testing {

// Processes events until `done` holds; false after `timeoutMs` of real time.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// One simulated bench: virtual clock, in-memory bus, in-memory data file.
struct Rig {
  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  sim::MemoryFileStore files{"/virtual/work"};
  sim::SetWallClock wallClock;
  Layers layers{clock, bus, bus, files, DiagnosticLog::Discard(), CodePage::Utf8(), wallClock};
  Session session{layers};
  DataFileAt& file = session.dataFile();

  std::unique_ptr<CVelmoraDlg> MainWindow() { return std::make_unique<CVelmoraDlg>(session); }
  std::string DataPath() { return file.path(); }
};

}  // namespace quensel::qtui::testing
