#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "procedures/procedure_frame.h"
#include "ui/terminal/terminal.h"
#include "ui/terminal/terminal_operator.h"

namespace quensel::cli {

// A procedure dialog at a terminal. The calling thread is its user-interface thread: the
// worker's requests queue up and are carried out while Run pumps them, between the ticks
// of the dialog's timer, which draw the progress bar.
class TerminalDialog final : public ProcedureView {
 public:
  struct Settings {
    bool progressBar = false;    // standard error is a terminal and no --quiet
    std::optional<Gains> gains;  // --gains: "Input gains" ticked and these entered
  };

  TerminalDialog(TerminalOperator& op, Terminal& terminal, Clock& clock, Settings settings);

  // Opens the dialog, presses its start button and pumps until the run has ended.
  // Ctrl-C is refused while the worker runs, as the dialog's Close is.
  void Run(ProcedureFrame& frame);

  const std::string& startCaption() const { return caption_; }

  Answer Show(const Message& message) override { return op_.Show(message); }
  void EnableStart(bool) override {}
  void EnableOk(bool) override {}
  void EnableGainBox(bool) override {}
  void SetStartCaption(std::string_view caption) override { caption_ = caption; }
  void SetProgressRange(std::int32_t low, std::int32_t high) override;
  void SetProgressPosition(std::int32_t position) override;
  bool GainBoxTicked() override { return settings_.gains.has_value(); }
  std::optional<Gains> RunGainDialog() override { return settings_.gains; }
  void RunOnUiThread(const std::function<void()>& request) override;

  // Ends the bar's line, so that a line of text can follow.
  void EndBarLine();

 private:
  struct Pending {
    const std::function<void()>* request;
    bool done;
  };
  void Pump(ProcedureFrame& frame);
  void RefuseInterrupt();
  void DrawBar();

  TerminalOperator& op_;
  Terminal& terminal_;
  Clock& clock_;
  Settings settings_;
  std::string caption_;
  std::int32_t low_ = 0;
  std::int32_t high_ = kInitialRangeMax;
  std::int32_t position_ = 0;
  bool barShown_ = false;
  int interruptsSeen_ = 0;
  std::optional<std::uint64_t> lastInterruptMs_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Pending>> queue_;
};

}  // namespace quensel::cli
