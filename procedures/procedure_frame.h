#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/data_file.h"
#include "link/controller_link.h"
#include "procedures/operator.h"
#include "procedures/procedures.h"
#include "procedures/run_journal.h"
#include "procedures/session.h"

// The common frame of the three procedure dialogs as logic: busy flag, progress counter,
// start handler, worker thread and end-of-run steps. The window side implements
// ProcedureView and forwards its events (open, start click, timer tick, close command)
// to ProcedureFrame; it draws nothing of its own accord.
namespace quensel {

enum class ProcedureKind { kBackup, kPostReplacement, kHomeAdjustment };

// What tells the three procedures apart, as the frame runs them.
struct ProcedureValues {
  std::string_view busyMessage;  // shown when a start arrives during a run
  std::int32_t rangeMax;         // the worker's bar range is 0..rangeMax
  std::int32_t endPosition;      // the bar's position after the run
  bool hasGainEntry;             // the home position adjustment: "Input gains" and the gain dialog
};
const ProcedureValues& ValuesOf(ProcedureKind kind);

inline constexpr std::int32_t kInitialRangeMax = 100;  // the bar before the first run
inline constexpr int kTimerPeriodMs = 100;

// The OK handler of the gain dialog: each text converted as the data file converts
// (" 7", "+7", "7abc" give 7; "abc" and "" give 0; "15.9" gives 15; far out of range
// clamps). nullopt when either value lies outside 0..15.
std::optional<Gains> ParseGains(std::string_view g1Text, std::string_view g2Text);
// The same, telling the operator "Input value is out of range..." (OK, warning) when the
// values are refused; the gain dialog then stays open with the texts as typed.
std::optional<Gains> AcceptGains(std::string_view g1Text, std::string_view g2Text,
                                 OperatorMessages& op);

// What the frame needs of a procedure dialog window. Every call is made on the
// user-interface thread, except RunOnUiThread, which the worker calls.
class ProcedureView : public OperatorMessages {
 public:
  // Show (from OperatorMessages): a message box modal to the dialog.

  virtual void EnableStart(bool enabled) = 0;
  virtual void EnableOk(bool enabled) = 0;
  virtual void EnableGainBox(bool enabled) = 0;  // the home position adjustment only
  virtual void SetStartCaption(std::string_view caption) = 0;
  virtual void SetProgressRange(std::int32_t low, std::int32_t high) = 0;
  virtual void SetProgressPosition(std::int32_t position) = 0;
  virtual bool GainBoxTicked() = 0;  // the home position adjustment only
  // Runs the gain dialog modally; the gains its OK handler accepted (see AcceptGains), or
  // nullopt when it was cancelled, escaped, closed or could not be shown.
  virtual std::optional<Gains> RunGainDialog() = 0;

  // Called on the worker thread: carries `request` out on the user-interface thread and
  // returns when it has finished, with no other event of the dialog handled in between
  // (apart from what a message box's own modal loop lets through).
  virtual void RunOnUiThread(const std::function<void()>& request) = 0;
};

// ready -> running -> finished; the home position adjustment with "Input gains" ticked passes
// through gain entry; a failed check (or a cancelled gain dialog) goes back to ready.
enum class FrameState { kReady, kGainEntry, kRunning, kFinished };

class ProcedureFrame {
 public:
  // `session` is the main window's: its link and its data file are the run's. `session`
  // and `view` outlive the frame.
  ProcedureFrame(ProcedureKind kind, Session& session, ProcedureView& view);
  // Joins the worker. The window refuses to close while busy, so by then the worker has
  // carried out its end-of-run request and is only returning.
  ~ProcedureFrame();
  ProcedureFrame(const ProcedureFrame&) = delete;
  ProcedureFrame& operator=(const ProcedureFrame&) = delete;

  // Dialog initialisation: bar range 0..100 at 0, counter 0, not busy. The window then
  // starts its 100 ms timer, which calls OnTimerTick.
  void OnInit();
  // The start button: busy message; Discover + Open; condition code; disable; gain entry
  // (home position adjustment); busy; one worker thread. Returns once the worker has started (or
  // not).
  void OnStart();
  // While busy: the bar's position becomes the progress counter.
  void OnTimerTick();
  // The Close command (close box, window menu, Alt+F4): ignored while busy.
  bool MayClose() const { return !busy_; }

  // User-interface thread only.
  bool busy() const { return busy_; }
  FrameState state() const { return state_; }
  Gains gains() const { return gains_; }
  std::int32_t ProgressCounter() const { return progress_.Value(); }
  const ProcedureValues& values() const { return values_; }

 private:
  class WorkerMessages;
  void Work();
  // A start that ends before the worker: its record, then the journal's warning if need be.
  void EndStart(record::Outcome outcome, const ReasonRecorder& shown);
  // A failed run's word that the controller is left with override values, which a home
  // position adjustment from this folder puts back: when the data file records them and
  // holds what that run restores (see RestorableOverride). `told`: the run's reasons.
  std::optional<Message> StillOverridden(const std::vector<std::string>& told);

  const ProcedureKind kind_;
  const ProcedureValues& values_;
  Session& session_;
  ControllerLink& link_;
  DataFileAt& file_;
  ProcedureView& view_;
  Progress progress_;
  // This run's hold on the data file, from the start click to the end of the worker's run.
  std::unique_ptr<WriterHold> hold_;
  // This run's journal record, from the start click to its outcome.
  std::unique_ptr<RunRecord> record_;
  bool busy_ = false;
  FrameState state_ = FrameState::kReady;
  Gains gains_;
  std::thread worker_;
};

}  // namespace quensel
