/*
 * Shows message boxes as lines on standard error and answers them. Show prints the prefixed
 * one-line text, Ask picks the answer, and each message is recorded with its answer. A box with
 * more than OK that is answered with its way out marks the run stopped; a guarded box refused for
 * want of a terminal or --yes also sets wantedYes_. Answers come from --yes, from the rules for
 * scripts, or from typed input.
 */
#include "ui/terminal/terminal_operator.h"

#include <algorithm>
#include <cctype>

#include "ui/terminal/message_words.h"

namespace quensel::cli {
namespace {

// Passes each byte as unsigned char, so tolower gets a valid argument for bytes above 127.
std::string Lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The affirmative answer: Yes for a yes/no box, otherwise OK.
Answer FirstButton(Buttons buttons) {
  return buttons == Buttons::kYesNo ? Answer::kYes : Answer::kOk;
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR LF pair becomes one space and a lone CR or LF is kept: "a\r\nb" gives "a b".
    if (text.compare(i, 2, "\r\n") == 0) {
      line += ' ';
      ++i;
    } else {
      line += text[i];
    }
  }
  return line;
}

void TerminalOperator::Line(const std::string& text) {
  if (beforeLine_) beforeLine_();
  terminal_.Error(text + "\n");
}

std::vector<Message> TerminalOperator::Messages() const {
  std::vector<Message> messages;
  for (const Shown& s : shown_) messages.push_back(s.message);
  return messages;
}

Answer TerminalOperator::Show(const Message& message) {
  Line(std::string(LinePrefix(message.icon)) + " " + OneLine(message.text));
  const Answer answer = Ask(message);
  shown_.push_back({message, answer});
  // An OK-only box never marks the run stopped, whatever WayOut gives for it.
  if (answer == WayOut(message.buttons) && message.buttons != Buttons::kOk) stopped_ = true;
  return answer;
}

Answer TerminalOperator::Ask(const Message& message) {
  const bool question = message.buttons != Buttons::kOk;
  const bool guarded = message.confirms != Confirms::kNothing;
  // A box with only OK that confirms nothing is answered OK without waiting.
  if (!question && !guarded) return Answer::kOk;
  // --yes gives the affirmative to every question and every guarded box; only questions get a line
  // saying so.
  if (yes_) {
    if (question) Line("  (" + std::string(ButtonWord(FirstButton(message.buttons))) + ": --yes)");
    return FirstButton(message.buttons);
  }
  // With no person at the input, a question that confirms nothing gets the affirmative, while a
  // guarded box gets its way out.
  if (!terminal_.InputIsTerminal()) {
    if (!guarded) {
      // A question that leads to reading only: a script may go on.
      Line("  (" + std::string(ButtonWord(FirstButton(message.buttons))) +
           ": it reads only, and no one is at a terminal)");
      return FirstButton(message.buttons);
    }
    wantedYes_ = true;
    Line("  (" + std::string(ButtonWord(WayOut(message.buttons))) +
         ": no terminal to ask at; give --yes to confirm it from a script)");
    return WayOut(message.buttons);
  }
  if (!question) {
    // The box has only OK, and the movement follows it: it waits as the box does.
    terminal_.Error("  Press Enter to go on. ");
    terminal_.ReadLine();
    return Answer::kOk;
  }
  const bool yesNo = message.buttons == Buttons::kYesNo;
  terminal_.Error(yesNo ? "  Yes or No? [y/N] " : "  OK or Cancel? [o/C] ");
  const std::optional<std::string> typed = terminal_.ReadLine();
  // At end of input or Ctrl-C the prompt line is closed with a newline, and the empty answer then
  // gives the way out.
  if (!typed) terminal_.Error("\n");
  const std::string answer = Lower(typed.value_or(""));
  // Matching ignores case but is otherwise exact: "Y" or "YES" accept, while " y" or "yep" fall to
  // the way out.
  if (yesNo && (answer == "y" || answer == "yes")) return Answer::kYes;
  if (!yesNo && (answer == "o" || answer == "ok")) return Answer::kOk;
  return WayOut(message.buttons);
}

}  // namespace quensel::cli
