#pragma once

#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/diagnostic_log.h"
#include "platform/file_store.h"
#include "platform/serial_port.h"
#include "platform/wall_clock.h"

namespace quensel::ui {

// What the application runs on: the operating system's layers in production, a simulated
// bus and a virtual clock in tests.
struct Layers {
  Clock& clock;
  DeviceList& devices;
  SerialPortOpener& ports;
  FileStore& files;
  DiagnosticLog& log;
  // Names and stamps the copies a backup keeps of the data file; none are kept without it.
  WallClock* wallClock = nullptr;
};

// The application object. It starts the system, runs the main window as a modal dialog
// and reports, once that window has closed, that the process is to end.
class CVelmoraApp {
 public:
  CVelmoraApp() = default;
  CVelmoraApp(const CVelmoraApp&) = delete;
  CVelmoraApp& operator=(const CVelmoraApp&) = delete;

  // The application-wide look: the templates' font and the application icon. Needs the
  // QApplication; InitInstance does it first.
  static void PrepareApplication();

  // Needs the QApplication. Returns the process's exit code when the main window has
  // closed (its OK or Cancel result is not looked at).
  int InitInstance(const Layers& layers);
};

}  // namespace quensel::ui
