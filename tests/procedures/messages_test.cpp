// Every text the operator can be shown, against the bytes typed out once more by hand, so
// that an edited constant shows up here even where a test compares a message with the
// constant itself.
#include "procedures/messages.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quensel::testing {
namespace {

TEST(Messages, EveryTextByteForByte) {
  struct Case {
    const char* name;
    std::string_view constant;
    std::string_view typed;
  };
  const Case cases[] = {
      {"controller not connected", text::kControllerNotConnected, "Controller is not connected."},
      {"no motor unit", text::kNoMotorUnit,
       "Motor unit is not connected to the controller.\r\nCheck the connection."},
      {"diagnosis confirmation", text::kDiagnosisConfirm,
       "This operation diagnoses the actuator state.\r\n"
       "Make sure that the actuator is connected to the controller."},
      {"replaceable", text::kReplaceable, "Motor unit of this actuator can be replaced."},
      {"not replaceable", text::kNotReplaceable,
       "Motor unit cannot be replaced by the customer.\r\n"
       "Consider purchasing a new actuator or contact your nearest ZLK sales office."},
      {"replaced question", text::kReplacedQuestion,
       "Has the motor unit been replaced?\r\n"
       "Select \"Yes\" to start the motor unit recognition operation."},
      {"file not found, stopping", text::kFileNotFoundStopping,
       "Backed-up data file (zlk.ini) is not found.\r\nOperation is stopping."},
      {"not a maintenance part", text::kNotMaintenancePart,
       "Motor unit (maintenance part) is not attached.\r\nOperation is stopping."},
      {"model mismatch", text::kModelMismatch,
       "Connected actuator does not match model in data.\r\nOperation is stopping."},
      {"file not found", text::kFileNotFound, "Backed-up data file (zlk.ini) is not found."},
      {"file cannot be written", text::kFileCannotBeWritten,
       "Data file (zlk.ini) cannot be written.\r\nOperation is stopping."},
      // The bullet typed as the character itself: U+2022 in UTF-8.
      {"home warning", text::kHomeWarning,
       "The home position adjustment will now begin.\r\n"
       "Be careful. The actuator will be in operation.\r\n"
       "Make sure of the following:\r\n"
       "  • No load is attached to the actuator.\r\n"
       "  • No objects are blocking the movable section of the actuator."},
      {"backup busy", text::kBackupBusy, "Backup is in progress.\r\nPlease wait."},
      {"operation busy", text::kOperationBusy, "Operation is in progress.\r\nPlease wait."},
      {"complete", text::kComplete, "Complete!"},
      {"fail", text::kFail, "Fail!"},
      {"gain out of range", text::kGainOutOfRange,
       "Input value is out of range.\r\nInput range: 0 to 15"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.constant, c.typed) << c.name;
}

}  // namespace
}  // namespace quensel::testing
