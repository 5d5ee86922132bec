// Who may let a box through at the terminal: the box's own gate decides, not its words, so a
// reworded box keeps its gate and a box that merely reads like a gated one has none.
#include "ui/terminal/terminal_operator.h"

#include <gtest/gtest.h>

#include "tests/ui_terminal/cli_rig.h"

namespace quensel::cli::testing {
namespace {

TEST(TerminalOperator, TheGateNotTheTextDecidesWhetherAScriptMayPass) {
  const std::string reworded = "The actuator will move now.";
  const std::string homeText(text::kHomeWarning);
  struct Case {
    const char* name;
    Message message;
    bool yes;
    Answer answer;
    bool wantedYes;
  };
  const Case cases[] = {
      {"movement, reworded",
       {reworded, Buttons::kOk, Icon::kWarning, Confirms::kMovement},
       false,
       Answer::kOk,
       true},
      {"controller write, reworded",
       {reworded, Buttons::kYesNo, Icon::kNone, Confirms::kControllerWrite},
       false,
       Answer::kNo,
       true},
      {"movement, with --yes",
       {reworded, Buttons::kOk, Icon::kWarning, Confirms::kMovement},
       true,
       Answer::kOk,
       false},
      {"controller write, with --yes",
       {reworded, Buttons::kYesNo, Icon::kNone, Confirms::kControllerWrite},
       true,
       Answer::kYes,
       false},
      {"the home warning's words, no gate",
       {homeText, Buttons::kOk, Icon::kWarning},
       false,
       Answer::kOk,
       false},
      {"the replaced question's words, no gate",
       {std::string(text::kReplacedQuestion), Buttons::kYesNo, Icon::kNone},
       false,
       Answer::kYes,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal terminal;  // no one at it
    TerminalOperator op(terminal, c.yes);
    EXPECT_EQ(op.Show(c.message), c.answer);
    EXPECT_EQ(op.stoppedForWantOfYes(), c.wantedYes);
    EXPECT_EQ(terminal.error.find("give --yes") != std::string::npos, c.wantedYes)
        << terminal.error;
  }
}

}  // namespace
}  // namespace quensel::cli::testing
