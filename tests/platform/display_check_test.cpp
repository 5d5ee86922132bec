// Whether a window can be shown at all, decided before the window toolkit is started.
#include "platform/linux/display_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace quensel::linux_platform {
namespace {

// One environment: the three variables the check reads (null when unset), whether the X probe
// answers, and whether a problem is expected.
struct DisplayCase {
  const char* display;
  const char* wayland;
  const char* platform;
  bool xAnswers;
  bool problem;
};

class DisplayCheckTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheckTest, SaysPlainlyWhenThereIsNoScreen) {
  const DisplayCase& c = GetParam();
  std::string probed;
  // The check reads the environment only through the lookup lambda and reaches X only through the
  // probe lambda, so no real variable or server takes part.
  const auto problem = DisplayProblem(
      "Quensel",
      [&](const char* name) -> const char* {
        if (std::string_view(name) == "DISPLAY") return c.display;
        if (std::string_view(name) == "WAYLAND_DISPLAY") return c.wayland;
        if (std::string_view(name) == "QT_QPA_PLATFORM") return c.platform;
        return nullptr;
      },
      [&](const std::string& display) {
        probed = display;
        return c.xAnswers;
      });
  EXPECT_EQ(problem.has_value(), c.problem);
  if (problem) {
    EXPECT_NE(problem->find("Quensel cannot open its window"), std::string::npos) << *problem;
    EXPECT_NE(problem->find("xvfb-run -a Quensel"), std::string::npos) << *problem;
  }
}

// From these cases, an answering X server or a Wayland display is enough, and offscreen anywhere
// in the platform list needs neither. A list that asks only for xcb or wayland with no working
// display of that kind is a problem, e.g. wayland;xcb with neither DISPLAY nor WAYLAND_DISPLAY
// set.
INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayCheckTest,
    ::testing::Values(DisplayCase{nullptr, nullptr, nullptr, false, true},  // nothing at all
                      DisplayCase{"", "", "", false, true},                 // set but empty
                      DisplayCase{":0", nullptr, nullptr, true, false},     // an X server
                      DisplayCase{":7", nullptr, nullptr, false, true},     // a stale DISPLAY
                      DisplayCase{nullptr, "wayland-0", nullptr, false, false},
                      DisplayCase{nullptr, nullptr, "offscreen", false, false},
                      DisplayCase{nullptr, nullptr, "xcb", false, true},
                      DisplayCase{":0", nullptr, "xcb", true, false},
                      DisplayCase{nullptr, nullptr, "wayland", false, true},
                      DisplayCase{nullptr, nullptr, "wayland;xcb", false, true},
                      DisplayCase{":0", nullptr, "wayland;xcb", true, false},
                      DisplayCase{nullptr, nullptr, "xcb;offscreen", false, false}));

// The environment and the program's name reach the terminal escaped: the message stays the
// two lines it is, and no control sequence gets through.
TEST(DisplayCheckTest, OutsideTextInTheMessageIsEscaped) {
  // DISPLAY carries a carriage return, an erase sequence and a newline around a forged line.
  // Together with the newline in the program's name, the message must still hold one newline, its
  // own, and show both texts escaped.
  const char* const forged = ":7\r\x1b[2KOpening the controller's port COM1 failed\n";
  const auto problem = DisplayProblem(
      "Quen\nsel",
      [&](const char* name) -> const char* {
        return std::string_view(name) == "DISPLAY" ? forged : nullptr;
      },
      [](const std::string&) { return false; });
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->find_first_of("\r\x1b"), std::string::npos) << *problem;
  EXPECT_EQ(std::count(problem->begin(), problem->end(), '\n'), 1) << *problem;
  EXPECT_NE(problem->find("display \":7\\r\\x1b[2KOpening the controller's port COM1 failed\\n\""),
            std::string::npos)
      << *problem;
  EXPECT_NE(problem->find("xvfb-run -a Quen\\nsel"), std::string::npos) << *problem;
}

TEST(DisplayCheckTest, NoXServerAnswersOnAnUnusedLocalDisplay) {
  // Display 64999 is taken to be unused, so nothing listens there and the probe must say no; a
  // name that is no display also gets no.
  EXPECT_FALSE(LocalXServerAnswers(":64999"));
  EXPECT_FALSE(LocalXServerAnswers("unix:64999.0"));
  EXPECT_FALSE(LocalXServerAnswers("garbage"));
  EXPECT_TRUE(LocalXServerAnswers("otherhost:0"));  // cannot be told cheaply: let the toolkit try
}

}  // namespace
}  // namespace quensel::linux_platform
