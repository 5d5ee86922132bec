#pragma once

#include <cstdint>

#include "procedures/operator.h"
#include "procedures/procedure_frame.h"
#include "procedures/session.h"

// The main window as logic: the start-up check, the four buttons, the About and verify
// items and the closing of an open port. The window side implements MainWindowView and forwards its
// events to MainWindowFrame, as the procedure dialogs do with ProcedureFrame; every call
// is made on the user-interface thread.
namespace quensel {

class MainWindowView : public OperatorMessages {
 public:
  // Show (from OperatorMessages): a message box modal to the main window.

  // A message box owned by no window: the start-up message comes before the main window
  // is shown.
  virtual Answer ShowUnowned(const Message& message) = 0;
  // Runs the procedure dialog of `kind` modally, owned by the main window.
  virtual void RunProcedureDialog(ProcedureKind kind) = 0;
  // Runs the About box modally.
  virtual void RunAboutBox() = 0;
  // Runs the verify dialog modally, owned by the main window.
  virtual void RunVerifyDialog() = 0;
};

class MainWindowFrame {
 public:
  // How long the start-up keeps trying to open the controller's port.
  static constexpr std::uint64_t kOpenRetryMs = 10000;

  // `session` and `view` outlive the frame.
  MainWindowFrame(Session& session, MainWindowView& view) : session_(session), view_(view) {}
  MainWindowFrame(const MainWindowFrame&) = delete;
  MainWindowFrame& operator=(const MainWindowFrame&) = delete;

  // Before the window is first shown: exactly one controller must be attached; its port is
  // opened (retried for kOpenRetryMs), status bit 13 pulsed and the port closed. False
  // when no single controller is attached: the operator has been told, and the window is
  // to close with the OK result without being shown.
  bool OnInit();

  // The four buttons.
  void OnDiagnosis();
  void OnPreReplacement();
  // The Yes/No question and the pre-check first; the dialog only when both pass.
  void OnPostReplacement();
  void OnHomeAdjustment();
  // The About item of the window menu, and the verify item beside it.
  void OnAbout();
  void OnVerify();
  // The window is closing: a port left open is closed.
  void OnClose();

  Session& session() { return session_; }
  ControllerLink& link() { return session_.link(); }

 private:
  Session& session_;
  MainWindowView& view_;
};

}  // namespace quensel
