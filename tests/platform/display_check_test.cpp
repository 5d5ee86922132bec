// Whether a window can be shown at all, decided before the window toolkit is started.
#include "platform/linux/display_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quensel::linux_platform {
namespace {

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

TEST(DisplayCheckTest, NoXServerAnswersOnAnUnusedLocalDisplay) {
  EXPECT_FALSE(LocalXServerAnswers(":64999"));
  EXPECT_FALSE(LocalXServerAnswers("unix:64999.0"));
  EXPECT_FALSE(LocalXServerAnswers("garbage"));
  EXPECT_TRUE(LocalXServerAnswers("otherhost:0"));  // cannot be told cheaply: let the toolkit try
}

}  // namespace
}  // namespace quensel::linux_platform
