#pragma once

#include <optional>
#include <string>

#include "procedures/main_window_frame.h"
#include "ui/terminal/terminal_dialog.h"
#include "ui/terminal/terminal_operator.h"

namespace quensel::cli {

// The main window at a terminal: its boxes are the operator's lines, and a procedure
// dialog runs at once, pressed start and all, as TerminalDialog.
class TerminalMainWindow final : public MainWindowView {
 public:
  TerminalMainWindow(Session& session, TerminalOperator& op, Terminal& terminal,
                     TerminalDialog::Settings settings)
      : session_(session), op_(op), terminal_(terminal), settings_(settings) {}

  Answer Show(const Message& message) override { return op_.Show(message); }
  Answer ShowUnowned(const Message& message) override { return op_.Show(message); }
  void RunProcedureDialog(ProcedureKind kind) override;
  void RunAboutBox() override {}
  // The verify check has a subcommand of its own.
  void RunVerifyDialog() override {}

  // The last dialog's start button caption ("Complete!", "Fail!"); nullopt when no dialog
  // ran or its run never started.
  const std::optional<std::string>& finalCaption() const { return caption_; }

 private:
  Session& session_;
  TerminalOperator& op_;
  Terminal& terminal_;
  TerminalDialog::Settings settings_;
  std::optional<std::string> caption_;
};

}  // namespace quensel::cli
