// The frame shared by the three procedure dialogs: start checks, one worker per run,
// progress display and the end of a run.
#include "procedures/procedure_frame.h"

#include <array>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "data/register_map.h"
#include "procedures/messages.h"

namespace quensel {

namespace {

constexpr std::array<ProcedureValues, 3> kProcedures{{
    {text::kBackupBusy, kBackupRangeMax, kBackupEndPosition, false},
    {text::kOperationBusy, kPostReplacementRangeMax, kPostReplacementEndPosition, false},
    {text::kOperationBusy, kHomeAdjustmentRangeMax, kHomeAdjustmentEndPosition, true},
}};

bool InGainRange(std::int32_t gain) { return gain >= kGainMin && gain <= kGainMax; }

record::Procedure JournalProcedureOf(ProcedureKind kind) {
  switch (kind) {
    case ProcedureKind::kBackup:
      return record::Procedure::kPreReplacement;
    case ProcedureKind::kPostReplacement:
      return record::Procedure::kPostReplacement;
    case ProcedureKind::kHomeAdjustment:
      break;
  }
  return record::Procedure::kHomeAdjustment;
}

}  // namespace

const ProcedureValues& ValuesOf(ProcedureKind kind) {
  return kProcedures[static_cast<std::size_t>(kind)];
}

std::optional<Gains> ParseGains(std::string_view g1Text, std::string_view g2Text) {
  const Gains gains{DataFile::Convert(g1Text), DataFile::Convert(g2Text)};
  if (!InGainRange(gains.g1) || !InGainRange(gains.g2)) return std::nullopt;
  return gains;
}

std::optional<Gains> AcceptGains(std::string_view g1Text, std::string_view g2Text,
                                 OperatorMessages& op) {
  std::optional<Gains> gains = ParseGains(g1Text, g2Text);
  if (!gains) {
    op.Show(Message{std::string(text::kGainOutOfRange), Buttons::kOk, Icon::kWarning});
  }
  return gains;
}

// The worker's message boxes are put up by the user-interface thread, on the worker's
// request, so that every window call stays on that thread; the worker waits for each.
class ProcedureFrame::WorkerMessages : public OperatorMessages {
 public:
  explicit WorkerMessages(ProcedureView& view) : view_(view) {}
  Answer Show(const Message& message) override {
    Answer answer = Answer::kOk;
    view_.RunOnUiThread([&] { answer = view_.Show(message); });
    return answer;
  }

 private:
  ProcedureView& view_;
};

ProcedureFrame::ProcedureFrame(ProcedureKind kind, Session& session, ProcedureView& view)
    : kind_(kind),
      values_(ValuesOf(kind)),
      session_(session),
      link_(session.link()),
      file_(session.dataFile()),
      view_(view),
      progress_([this](std::int32_t low, std::int32_t high) {
        view_.RunOnUiThread([&] { view_.SetProgressRange(low, high); });
      }) {}

ProcedureFrame::~ProcedureFrame() {
  if (worker_.joinable()) worker_.join();
}

void ProcedureFrame::OnInit() {
  view_.SetProgressRange(0, kInitialRangeMax);
  view_.SetProgressPosition(0);
  progress_.Reset();
  busy_ = false;
  state_ = FrameState::kReady;
}

void ProcedureFrame::OnTimerTick() {
  if (busy_) view_.SetProgressPosition(progress_.Value());
}

void ProcedureFrame::OnStart() {
  if (busy_) {
    view_.Show(Message{std::string(values_.busyMessage), Buttons::kOk, Icon::kWarning});
    return;
  }
  // The Post-replacement pre-check has just read this unit's model identity on this click.
  record_ = std::make_unique<RunRecord>(session_, JournalProcedureOf(kind_), file_.path(),
                                        kind_ == ProcedureKind::kPostReplacement
                                            ? RunRecord::EarlierReads::kKeep
                                            : RunRecord::EarlierReads::kForget);
  ReasonRecorder shown(view_);
  // Every procedure here writes the data file: it is held for this run alone before
  // anything is sent, so that a second writer (another window, quensel-cli) is refused
  // before it touches its controller, and a file that cannot be written is found before
  // the controller is read at all.
  hold_ = file_.HoldForWriting();
  if (!hold_) {
    shown.Show(Message{std::string(text::kFileCannotBeWritten), Buttons::kOk, Icon::kError});
    EndStart(record::Outcome::kFail, shown);
    return;
  }
  if (!link_.DiscoverAndOpen()) {
    hold_.reset();
    shown.Show(Message{std::string(text::kControllerNotConnected), Buttons::kOk, Icon::kWarning});
    EndStart(record::Outcome::kFail, shown);
    return;
  }
  record_->ControllerOpened();
  if (regs::MeansNoMotorUnit(link_.ReadConditionCode())) {
    hold_.reset();
    shown.Show(Message{std::string(text::kNoMotorUnit), Buttons::kOk, Icon::kWarning});
    link_.Close();
    EndStart(record::Outcome::kFail, shown);
    return;
  }

  view_.EnableStart(false);
  view_.EnableOk(false);
  if (values_.hasGainEntry) {
    view_.EnableGainBox(false);
    gains_ = Gains{};
    if (view_.GainBoxTicked()) {
      state_ = FrameState::kGainEntry;
      const std::optional<Gains> entered = view_.RunGainDialog();
      if (!entered) {
        view_.EnableStart(true);
        view_.EnableOk(true);
        view_.EnableGainBox(true);
        link_.Close();
        hold_.reset();
        state_ = FrameState::kReady;
        EndStart(record::Outcome::kStoppedByOperator, shown);
        return;
      }
      gains_ = *entered;
    }
  }

  busy_ = true;
  state_ = FrameState::kRunning;
  if (worker_.joinable()) worker_.join();  // a finished earlier run; it is only returning
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to run the procedure: end the run here as a failed one, so the dialog
    // does not stay busy with no worker to clear it.
    link_.Close();
    const std::optional<Message> overridden = StillOverridden(shown.reasons());
    std::vector<std::string> reasons = shown.reasons();
    if (overridden) reasons.push_back(overridden->text);
    const bool journaled = record_->Write(record::Outcome::kFail, reasons);
    record_.reset();
    hold_.reset();
    busy_ = false;
    view_.SetProgressPosition(values_.endPosition);
    view_.EnableOk(true);
    view_.SetStartCaption(text::kFail);
    state_ = FrameState::kFinished;
    if (overridden) view_.Show(*overridden);
    if (!journaled && WarnsOfJournalInABox(session_)) view_.Show(JournalWarning());
  }
}

std::optional<Message> ProcedureFrame::StillOverridden(const std::vector<std::string>& told) {
  // A file that refused a write (the record's clearing, once every value was back) keeps a
  // record that no longer says where the controller stands.
  for (const std::string& reason : told) {
    if (reason == text::kFileCannotBeWritten) return std::nullopt;
  }
  if (!RestorableOverride(file_)) return std::nullopt;
  return Message{std::string(text::kParametersStillOverridden), Buttons::kOk, Icon::kWarning};
}

void ProcedureFrame::EndStart(record::Outcome outcome, const ReasonRecorder& shown) {
  const bool journaled = record_->Write(outcome, shown.reasons());
  record_.reset();
  if (!journaled && WarnsOfJournalInABox(session_)) view_.Show(JournalWarning());
}

void ProcedureFrame::Work() {
  WorkerMessages worker(view_);
  ReasonRecorder messages(worker);
  bool ok = false;
  try {
    switch (kind_) {
      case ProcedureKind::kBackup:
        ok = RunBackup(link_, file_, messages, progress_);
        break;
      case ProcedureKind::kPostReplacement:
        ok = RunPostReplacement(link_, file_, messages, progress_);
        break;
      case ProcedureKind::kHomeAdjustment:
        ok = RunHomeAdjustment(link_, file_, messages, progress_, gains_);
        break;
    }
  } catch (const std::exception&) {
    // Out of memory or the like inside a routine: the run has failed; the end-of-run
    // steps below still close the port and free the dialog.
    ok = false;
  }

  if (link_.IsOpen()) link_.Close();
  // Read while the run still holds the file; the box comes after the caption, and its text
  // is among the reasons recorded.
  const std::optional<Message> overridden = ok ? std::nullopt : StillOverridden(messages.reasons());
  std::vector<std::string> reasons = messages.reasons();
  if (overridden) reasons.push_back(overridden->text);
  // Recorded, and flushed, before the caption tells the outcome; while the run still holds
  // the file, so that the SHA-256 after it is of what this run left.
  const bool journaled =
      record_->Write(ok ? record::Outcome::kComplete : record::Outcome::kFail, reasons);
  // The run has written all it will: another may write now.
  hold_.reset();
  // One request: the dialog never shows "not busy" with OK still disabled, nor the
  // reverse, and after it the worker touches the dialog no more. The caption goes last:
  // it is what says the run has ended, so whoever reads it (the operator, or a program
  // watching the window from outside) finds OK and the bar already in their end state.
  // The override's box and the journal's warning come in the same request, after the
  // caption: the outcome stands, and no start can come between them.
  view_.RunOnUiThread([this, ok, journaled, &overridden] {
    busy_ = false;
    view_.SetProgressPosition(values_.endPosition);
    view_.EnableOk(true);
    view_.SetStartCaption(ok ? text::kComplete : text::kFail);
    state_ = FrameState::kFinished;
    if (overridden) view_.Show(*overridden);
    if (!journaled && WarnsOfJournalInABox(session_)) view_.Show(JournalWarning());
  });
}

}  // namespace quensel
