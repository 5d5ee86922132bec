#include "procedures/main_window_frame.h"

#include <optional>
#include <string>

#include "procedures/messages.h"
#include "procedures/procedures.h"
#include "procedures/run_journal.h"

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

void MainWindowFrame::OnDiagnosis() {
  RunRecord record(session_, record::Procedure::kDiagnosis, session_.dataFile().path());
  ReasonRecorder shown(view_);
  std::optional<bool> journaled;
  // The verdict's record is written before its box is shown.
  RunDiagnosis(session_.link(), shown, [&](bool replaceable) {
    record.ControllerOpened();
    journaled = record.Write(
        replaceable ? record::Outcome::kReplaceable : record::Outcome::kNotReplaceable, {});
  });
  if (!journaled) {
    // Cancelled at the question, or no controller to open.
    if (!shown.Told(text::kControllerNotConnected)) record.ControllerOpened();
    journaled = record.Write(
        shown.declined() ? record::Outcome::kStoppedByOperator : record::Outcome::kFail,
        shown.reasons());
  }
  if (!*journaled && WarnsOfJournalInABox(session_)) view_.Show(JournalWarning());
}

void MainWindowFrame::OnPreReplacement() { view_.RunProcedureDialog(ProcedureKind::kBackup); }

void MainWindowFrame::OnPostReplacement() {
  // A No, or a pre-check that fails, ends the run here; one that passes goes on in the
  // dialog, whose run has a record of its own.
  RunRecord record(session_, record::Procedure::kPostReplacement, session_.dataFile().path());
  ReasonRecorder shown(view_);
  if (!ConfirmReplacement(session_.link(), session_.dataFile(), shown)) {
    if (!shown.declined() && !shown.Told(text::kControllerNotConnected)) {
      record.ControllerOpened();
    }
    const bool journaled = record.Write(
        shown.declined() ? record::Outcome::kStoppedByOperator : record::Outcome::kFail,
        shown.reasons());
    if (!journaled && WarnsOfJournalInABox(session_)) view_.Show(JournalWarning());
    return;
  }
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
