#include "procedures/main_window_frame.h"

#include <string>

#include "procedures/messages.h"
#include "procedures/procedures.h"

namespace quensel {

bool MainWindowFrame::OnInit() {
  ControllerLink& link = session_.link();
  if (!link.Discover()) {
    view_.ShowUnowned(
        Message{std::string(text::kNoSingleController), Buttons::kOk, Icon::kWarning});
    return false;
  }
  // The port may still be held by a program that is about to let it go: retry at once,
  // for a while, and open the window anyway when it stays shut.
  if (!link.OpenWithin(link.portNumber(), kOpenRetryMs)) return true;
  link.PulseControlBit13();
  link.Close();
  return true;
}

void MainWindowFrame::OnDiagnosis() { RunDiagnosis(session_.link(), view_); }

void MainWindowFrame::OnPreReplacement() { view_.RunProcedureDialog(ProcedureKind::kBackup); }

void MainWindowFrame::OnPostReplacement() {
  if (!ConfirmReplacement(session_.link(), session_.dataFile(), view_)) return;
  view_.RunProcedureDialog(ProcedureKind::kPostReplacement);
}

void MainWindowFrame::OnHomeAdjustment() {
  view_.RunProcedureDialog(ProcedureKind::kHomeAdjustment);
}

void MainWindowFrame::OnAbout() { view_.RunAboutBox(); }

void MainWindowFrame::OnVerify() { view_.RunVerifyDialog(); }

void MainWindowFrame::OnClose() {
  if (session_.link().IsOpen()) session_.link().Close();
}

}  // namespace quensel
