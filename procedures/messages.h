#pragma once

#include <string_view>

// Every text the procedures and their dialogs show, byte for byte. UTF-8.
namespace quensel::text {

// Start-up.
inline constexpr std::string_view kNoSingleController =
    "Controller is not connected, or several controllers are connected.";

inline constexpr std::string_view kControllerNotConnected = "Controller is not connected.";
inline constexpr std::string_view kNoMotorUnit =
    "Motor unit is not connected to the controller.\r\nCheck the connection.";

// Diagnosis.
inline constexpr std::string_view kDiagnosisConfirm =
    "This operation diagnoses the actuator state.\r\n"
    "Make sure that the actuator is connected to the controller.";
inline constexpr std::string_view kReplaceable = "Motor unit of this actuator can be replaced.";
inline constexpr std::string_view kNotReplaceable =
    "Motor unit cannot be replaced by the customer.\r\n"
    "Consider purchasing a new actuator or contact your nearest ZLK sales office.";
// A model block read that went unanswered: the cable, not the unit.
inline constexpr std::string_view kControllerStoppedAnswering =
    "The controller stopped answering.\r\nCheck the cable and the connection.";

// Post-replacement question and pre-check.
inline constexpr std::string_view kReplacedQuestion =
    "Has the motor unit been replaced?\r\n"
    "Select \"Yes\" to start the motor unit recognition operation.";
inline constexpr std::string_view kFileNotFoundStopping =
    "Backed-up data file (zlk.ini) is not found.\r\nOperation is stopping.";
inline constexpr std::string_view kNotMaintenancePart =
    "Motor unit (maintenance part) is not attached.\r\nOperation is stopping.";
inline constexpr std::string_view kModelMismatch =
    "Connected actuator does not match model in data.\r\nOperation is stopping.";

// Worker routines.
inline constexpr std::string_view kFileNotFound = "Backed-up data file (zlk.ini) is not found.";
inline constexpr std::string_view kFileCannotBeWritten =
    "Data file (zlk.ini) cannot be written.\r\nOperation is stopping.";
// The backup's copies in the history folder, when the data file itself is not the trouble.
inline constexpr std::string_view kHistoryCannotBeKept =
    "A copy of the data file (zlk.ini) cannot be kept in zlk-history.\r\nOperation is stopping.";
inline constexpr std::string_view kBackupCopyCannotBeKept =
    "Data file (zlk.ini) is written, but its copy cannot be kept in zlk-history.";
// Each bullet line: two spaces, U+2022, one space.
inline constexpr std::string_view kHomeWarning =
    "The home position adjustment will now begin.\r\n"
    "Be careful. The actuator will be in operation.\r\n"
    "Make sure of the following:\r\n"
    "  \xE2\x80\xA2 No load is attached to the actuator.\r\n"
    "  \xE2\x80\xA2 No objects are blocking the movable section of the actuator.";

// Procedure dialogs.
inline constexpr std::string_view kBackupBusy = "Backup is in progress.\r\nPlease wait.";
inline constexpr std::string_view kOperationBusy = "Operation is in progress.\r\nPlease wait.";
inline constexpr std::string_view kComplete = "Complete!";
inline constexpr std::string_view kFail = "Fail!";
// After "Fail!", while the data file records the override as still in the controller.
inline constexpr std::string_view kParametersStillOverridden =
    "The actuator's parameters are still overridden.\r\n"
    "Run Home position adjustment again from this folder to restore them.";

// After a run's result, when its record could not be added to the service journal.
inline constexpr std::string_view kJournalCannotBeWritten =
    "The service journal (zlk-history\\journal.jsonl) cannot be written.";

// Gain dialog.
inline constexpr std::string_view kGainOutOfRange =
    "Input value is out of range.\r\nInput range: 0 to 15";

}  // namespace quensel::text
