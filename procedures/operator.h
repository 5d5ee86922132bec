#pragma once

#include <string>

namespace quensel {

// What the operator is offered in a message box.
enum class Buttons { kOk, kOkCancel, kYesNo };

// kNone only for the Yes/No question; every OK or OK/Cancel box names warning or error.
enum class Icon { kNone, kWarning, kError };

// The operator's answer. Closing a box without pressing a button counts as the box's
// way out: OK for an OK box, Cancel for an OK/Cancel box, No for a Yes/No box.
enum class Answer { kOk, kCancel, kYes, kNo };

// The box's way out, for a box closed without a button (or one that could not be shown).
constexpr Answer WayOut(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk:
      return Answer::kOk;
    case Buttons::kOkCancel:
      return Answer::kCancel;
    case Buttons::kYesNo:
      return Answer::kNo;
  }
  return Answer::kCancel;
}

// What answering or passing a box lets happen next: the controller written, or the actuator
// moved. Set where the box is raised, so that rewording it cannot change who may answer it
// (a script needs the operator's leave for these, not only a key press).
enum class Confirms { kNothing, kControllerWrite, kMovement };

// One message box. The text is UTF-8; lines are separated by CR LF. The caption is always
// the application title, which the window side knows, so it is not carried here.
struct Message {
  std::string text;
  Buttons buttons = Buttons::kOk;
  Icon icon = Icon::kWarning;
  Confirms confirms = Confirms::kNothing;

  bool operator==(const Message&) const = default;
};

// The one way the procedures reach the operator: a modal message box. The calling thread
// waits until the operator has closed the box, then gets the answer.
class OperatorMessages {
 public:
  virtual ~OperatorMessages() = default;
  virtual Answer Show(const Message& message) = 0;
};

}  // namespace quensel
