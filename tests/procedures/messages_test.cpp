// The operator's texts: what a slip in editing one would break. A message box breaks a line
// at CR LF; a lone LF or CR is drawn as a box or not at all on Windows, and a stray space at
// a line's start or end shifts the line in the box.
#include "procedures/messages.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quensel::testing {
namespace {

struct Named {
  const char* name;
  std::string_view text;
};

// Every text of procedures/messages.h.
const Named kMessageTexts[] = {
    {"kNoSingleController", text::kNoSingleController},
    {"kControllerNotConnected", text::kControllerNotConnected},
    {"kNoMotorUnit", text::kNoMotorUnit},
    {"kDiagnosisConfirm", text::kDiagnosisConfirm},
    {"kReplaceable", text::kReplaceable},
    {"kNotReplaceable", text::kNotReplaceable},
    {"kControllerStoppedAnswering", text::kControllerStoppedAnswering},
    {"kReplacedQuestion", text::kReplacedQuestion},
    {"kFileNotFoundStopping", text::kFileNotFoundStopping},
    {"kNotMaintenancePart", text::kNotMaintenancePart},
    {"kModelMismatch", text::kModelMismatch},
    {"kFileNotFound", text::kFileNotFound},
    {"kFileCannotBeWritten", text::kFileCannotBeWritten},
    {"kHomeWarning", text::kHomeWarning},
    {"kBackupBusy", text::kBackupBusy},
    {"kOperationBusy", text::kOperationBusy},
    {"kComplete", text::kComplete},
    {"kFail", text::kFail},
    {"kParametersStillOverridden", text::kParametersStillOverridden},
    {"kGainOutOfRange", text::kGainOutOfRange},
    {"kJournalCannotBeWritten", text::kJournalCannotBeWritten},
};

TEST(Messages, LinesBreakWithCrLfOnlyAndShowNoStraySpace) {
  for (const Named& m : kMessageTexts) {
    SCOPED_TRACE(m.name);
    ASSERT_FALSE(m.text.empty());
    EXPECT_NE(m.text.front(), ' ');
    std::string_view rest = m.text;
    for (;;) {
      const std::size_t end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "a lone CR or LF: " << line;
      EXPECT_FALSE(line.empty()) << "an empty line";
      if (!line.empty()) {
        EXPECT_NE(line.back(), ' ') << "a space ends: " << line;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
  }
}

// The texts whose bytes no other test compares with a literal: messages that only failure
// paths show, and the question whose quoted "Yes" names its button.
TEST(Messages, TextsNoOtherTestSpellsOut) {
  EXPECT_EQ(text::kControllerNotConnected, "Controller is not connected.");
  EXPECT_EQ(text::kReplacedQuestion,
            "Has the motor unit been replaced?\r\n"
            "Select \"Yes\" to start the motor unit recognition operation.");
  EXPECT_EQ(text::kNotMaintenancePart,
            "Motor unit (maintenance part) is not attached.\r\nOperation is stopping.");
  EXPECT_EQ(text::kModelMismatch,
            "Connected actuator does not match model in data.\r\nOperation is stopping.");
  EXPECT_EQ(text::kFileNotFound, "Backed-up data file (zlk.ini) is not found.");
  EXPECT_EQ(text::kFileCannotBeWritten,
            "Data file (zlk.ini) cannot be written.\r\nOperation is stopping.");
}

}  // namespace
}  // namespace quensel::testing
