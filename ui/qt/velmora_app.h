#pragma once

#include <optional>

#include "procedures/session.h"

namespace quensel::qtui {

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
  // closed (its OK or Cancel result is not looked at). With `signer`, the session keeps
  // the service journal.
  int InitInstance(const Layers& layers, const std::optional<JournalSigner>& signer = std::nullopt);
};

}  // namespace quensel::qtui
