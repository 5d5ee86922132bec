#pragma once

#include <functional>
#include <string>
#include <vector>

#include "procedures/operator.h"
#include "ui/terminal/terminal.h"

namespace quensel::cli {

// Message boxes as lines on standard error, the icon as a word; questions asked on the
// terminal, their default the box's way out. A box that confirms a write into the controller
// or a movement is let through only by a person at the terminal or by --yes.
class TerminalOperator final : public OperatorMessages {
 public:
  struct Shown {
    Message message;
    Answer answer;
  };

  TerminalOperator(Terminal& terminal, bool yes) : terminal_(terminal), yes_(yes) {}

  Answer Show(const Message& message) override;

  // Before a line of its own goes to standard error (the progress bar ends its line).
  void SetBeforeLine(std::function<void()> beforeLine) { beforeLine_ = std::move(beforeLine); }

  const std::vector<Shown>& shown() const { return shown_; }
  std::vector<Message> Messages() const;
  bool stoppedByOperator() const { return stopped_; }
  bool stoppedForWantOfYes() const { return wantedYes_; }
  void Line(const std::string& text);  // one line on standard error

 private:
  Answer Ask(const Message& message);

  Terminal& terminal_;
  bool yes_;
  std::function<void()> beforeLine_;
  std::vector<Shown> shown_;
  bool stopped_ = false;
  bool wantedYes_ = false;
};

// The box's text on one line: its CR LF become spaces.
std::string OneLine(std::string_view text);

}  // namespace quensel::cli
