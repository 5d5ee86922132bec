/*
 * Runs a procedure dialog to its end and keeps its start button caption as the main window's final
 * caption.
 */
#include "ui/terminal/terminal_main_window.h"

namespace quensel::cli {

void TerminalMainWindow::RunProcedureDialog(ProcedureKind kind) {
  TerminalDialog dialog(op_, terminal_, session_.layers().clock, settings_);
  {
    ProcedureFrame frame(kind, session_, dialog);
    dialog.Run(frame);
  }
  // An empty caption leaves the caption of any earlier dialog in place.
  if (!dialog.startCaption().empty()) caption_ = dialog.startCaption();
}

}  // namespace quensel::cli
