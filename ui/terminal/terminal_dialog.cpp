/*
 * Runs a procedure dialog on the calling thread. Run starts the frame; while the frame runs, Pump
 * takes the worker's requests queued by RunOnUiThread one at a time, ticks the frame's timer, and
 * checks for new Ctrl-C presses. The mutex, condition variable and queue are the state the worker
 * and this thread share, and each request blocks its caller until Pump marks it done. Progress
 * calls redraw a 40-cell bar on standard error, and the operator's lines end the bar's line first.
 */
#include "ui/terminal/terminal_dialog.h"

#include <chrono>

namespace quensel::cli {
namespace {

// Two refused Ctrl-C presses at most this far apart get the longer second message.
constexpr std::uint64_t kSecondInterruptMs = 2000;
constexpr int kBarWidth = 40;

}  // namespace

TerminalDialog::TerminalDialog(TerminalOperator& op, Terminal& terminal, Clock& clock,
                               Settings settings)
    : op_(op), terminal_(terminal), clock_(clock), settings_(settings) {
  // Presses made before the dialog existed count as already seen, so they are never refused here.
  interruptsSeen_ = terminal_.Interrupts();
}

void TerminalDialog::Run(ProcedureFrame& frame) {
  // The hook is set for this run only and cleared at the end, so operator lines outside the dialog
  // leave no stray newline.
  op_.SetBeforeLine([this] { EndBarLine(); });
  frame.OnInit();
  frame.OnStart();
  // Pumps only if starting left the frame running; a start that ends at once is not pumped.
  if (frame.state() == FrameState::kRunning) Pump(frame);
  EndBarLine();
  op_.SetBeforeLine({});
}

void TerminalDialog::SetProgressRange(std::int32_t low, std::int32_t high) {
  low_ = low;
  high_ = high;
  DrawBar();
}

void TerminalDialog::SetProgressPosition(std::int32_t position) {
  position_ = position;
  DrawBar();
}

void TerminalDialog::DrawBar() {
  if (!settings_.progressBar) return;
  // Example: low 0, high 200, position 50 gives span 200, shown 50 and filled 50*40/200 = 10, so
  // 10 '#' and 30 '.' then "50/200". An empty or reversed range uses span 1 so there is no
  // division by zero.
  const std::int32_t span = high_ > low_ ? high_ - low_ : 1;
  std::int32_t shown = position_ - low_;
  if (shown < 0) shown = 0;
  if (shown > span) shown = span;
  const int filled = static_cast<int>(static_cast<long long>(shown) * kBarWidth / span);
  // The leading carriage return draws each bar over the last on the same line.
  std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                    std::to_string(position_) + "/" + std::to_string(high_) + " ";
  terminal_.Error(bar);
  barShown_ = true;
}

void TerminalDialog::EndBarLine() {
  if (!barShown_) return;
  terminal_.Error("\n");
  barShown_ = false;
}

void TerminalDialog::RunOnUiThread(const std::function<void()>& request) {
  std::unique_lock lock(mutex_);
  // The entry is shared so both threads see done; the request is held by pointer, which stays
  // valid because its caller waits here until it has run.
  auto pending = std::make_shared<Pending>(Pending{&request, false});
  queue_.push_back(pending);
  cv_.notify_all();
  // The wait releases the mutex so Pump can take the request, and returns once Pump sets done.
  cv_.wait(lock, [&] { return pending->done; });
}

void TerminalDialog::Pump(ProcedureFrame& frame) {
  while (frame.state() != FrameState::kFinished) {
    std::shared_ptr<Pending> next;
    {
      std::unique_lock lock(mutex_);
      // Waits at most one timer period, so ticks and Ctrl-C checks go on even when no request
      // comes.
      cv_.wait_for(lock, std::chrono::milliseconds(kTimerPeriodMs),
                   [&] { return !queue_.empty(); });
      if (!queue_.empty()) {
        next = queue_.front();
        queue_.pop_front();
      }
    }
    frame.OnTimerTick();
    // Handles every press since the last pass: each one is refused while the frame may not close,
    // and only counted once it may.
    for (const int interrupts = terminal_.Interrupts(); interruptsSeen_ < interrupts;) {
      ++interruptsSeen_;
      if (!frame.MayClose()) RefuseInterrupt();
    }
    if (!next) continue;
    (*next->request)();
    std::lock_guard lock(mutex_);
    next->done = true;
    cv_.notify_all();
  }
}

void TerminalDialog::RefuseInterrupt() {
  const std::uint64_t now = clock_.NowMs();
  // A first press, or one more than 2000 ms after the last, gives the short message; presses at
  // 1000 and 2500 ms give the longer one on the second.
  const bool again = lastInterruptMs_ && now - *lastInterruptMs_ <= kSecondInterruptMs;
  lastInterruptMs_ = now;
  if (!again) {
    op_.Line(
        "Ctrl-C refused: the procedure is running and may be moving the actuator; it ends by "
        "itself.");
  } else {
    op_.Line(
        "Ctrl-C refused again: the step under way must finish first, so that the controller "
        "keeps its own parameters; a controller restart takes about 31 s, a home movement up "
        "to its travel time-out (2 s per 20 units of travel).");
  }
}

}  // namespace quensel::cli
