#pragma once

#include <array>
#include <string_view>

// Every text of the check of a unit against a data file: its window, its report and its
// verdicts. Plain ASCII, so that a saved report reads the same in any editor.
namespace quensel::text::verify {

inline constexpr std::string_view kMenuItem = "Verify against zlk.ini...";
inline constexpr std::string_view kCaption = "Verify against zlk.ini";
inline constexpr std::string_view kSaveReport = "Save report...";
inline constexpr std::string_view kCopyReport = "Copy to clipboard";
inline constexpr std::string_view kDefaultReportName = "verify-report.txt";
inline constexpr std::string_view kReportNotSaved = "The report cannot be saved there.";

// Columns of the table, in order.
inline constexpr std::array<std::string_view, 6> kColumns{"Block", "Address", "Key",
                                                          "File",  "Unit",    "Verdict"};
// A file value or a unit value that is not there.
inline constexpr std::string_view kMissing = "missing";
inline constexpr std::string_view kNotRead = "not read";

// Verdicts, one per row.
inline constexpr std::string_view kMatches = "matches";
inline constexpr std::string_view kDiffers = "differs";
inline constexpr std::string_view kIdentityMatches = "model identity, matches";
inline constexpr std::string_view kIdentityDiffers = "model identity, differs";
inline constexpr std::string_view kIsMaintenancePart = "maintenance part, the unit is one";
inline constexpr std::string_view kNotMaintenancePart = "maintenance part, the unit is not one";
inline constexpr std::string_view kHoldsZero = "written as 0, holds 0";
inline constexpr std::string_view kNotZero = "written as 0, holds neither 0 nor the file's value";
inline constexpr std::string_view kKeptByUnit = "kept by the unit";
inline constexpr std::string_view kChecksumHolds = "checksum, the unit's block holds";
inline constexpr std::string_view kChecksumFails = "checksum, the unit's block fails";
// The file's copy of the block fails the rule that the model write validates it by.
inline constexpr std::string_view kFileChecksumFails =
    "checksum, the unit's block holds, the file's fails";
inline constexpr std::string_view kBothChecksumsFail =
    "checksum, the unit's and the file's blocks fail";

// What the model write does with a register, as the JSON document names it.
inline constexpr std::string_view kRoleWritten = "written";
inline constexpr std::string_view kRoleModelIdentity = "model identity";
inline constexpr std::string_view kRoleMaintenancePart = "maintenance part";
inline constexpr std::string_view kRoleWrittenAsZero = "written as 0";
inline constexpr std::string_view kRoleKeptByUnit = "kept by the unit";
inline constexpr std::string_view kRoleChecksum = "checksum";

// Report header lines. The title line: "Quensel 1.0.0 - Verify against zlk.ini".
inline constexpr std::string_view kToolName = "Quensel";
inline constexpr std::string_view kTitleSeparator = " - ";
inline constexpr std::string_view kTimeLabel = "Time:           ";
inline constexpr std::string_view kControllerLabel = "Controller:     ";
inline constexpr std::string_view kFileLabel = "File:           ";
inline constexpr std::string_view kResultLabel = "Result:         ";
inline constexpr std::string_view kUnitChecksumsLabel = "Unit checksums: ";
inline constexpr std::string_view kFileChecksumsLabel = "File checksums: ";
inline constexpr std::string_view kNoController = "not found";
// The data file is read first: without it whole, no controller is looked for.
inline constexpr std::string_view kControllerNotAsked =
    "not asked: the data file is missing or incomplete";
inline constexpr std::string_view kBlockHolds = "holds";
inline constexpr std::string_view kBlockFails = "fails";
inline constexpr std::string_view kBlockNotRead = "not read";  // also: keys missing in the file
inline constexpr std::string_view kStandsOutMark = "*";

// Summary lines; <file> is the data file's name, "zlk.ini" or a history copy's.
// "All 80 registers equal <file>; " + checks, when the file is a complete backup of the unit.
inline constexpr std::string_view kAllEqualPrefix = "All 80 registers equal ";
// "All 72 written registers match <file>; " + checks.
inline constexpr std::string_view kAllWrittenMatchPrefix = "All 72 written registers match ";
// "<n> registers differ from <file>." or, with a failing block, "...; " + checks.
inline constexpr std::string_view kRegistersDiffer = " registers differ from ";
inline constexpr std::string_view kRegisterDiffers = " register differs from ";
inline constexpr std::string_view kAllBlocksHold = "the unit's three blocks hold their checksums.";
// "the unit's ACT2 block fails its checksum." / "the unit's ACT1 and MOT blocks fail their ..."
inline constexpr std::string_view kUnitsPrefix = "the unit's ";
inline constexpr std::string_view kBlockFailsSuffix = " block fails its checksum.";
inline constexpr std::string_view kBlocksFailSuffix = " blocks fail their checksums.";
// Ahead of any other summary when the file's copy of a block fails its checksum, as the model
// write would refuse the file: "The file's ACT2 block fails its checksum. " + the summary.
inline constexpr std::string_view kFilesPrefix = "The file's ";
// "The unit stopped answering after <n> of 80 registers."
inline constexpr std::string_view kStoppedPrefix = "The unit stopped answering after ";
inline constexpr std::string_view kStoppedSuffix = " of 80 registers.";
// "<file> is not found: <path>"
inline constexpr std::string_view kFileNotFound = " is not found: ";
// "<file> is missing keys: [ACT2] ADR_2813, ADR_2814; [MOT] ADR_2840."
inline constexpr std::string_view kFileMissingKeys = " is missing keys: ";
// The two endings the procedures also tell in a message box.
inline constexpr std::string_view kControllerNotConnected = "Controller is not connected.";
inline constexpr std::string_view kNoMotorUnit = "Motor unit is not connected to the controller.";

// The overall result, as the JSON document names it.
inline constexpr std::string_view kResultMatches = "matches";
inline constexpr std::string_view kResultDifferences = "differences";
inline constexpr std::string_view kResultStopped = "stopped answering";
inline constexpr std::string_view kResultFileProblem = "file problem";
inline constexpr std::string_view kResultNotConnected = "not connected";
inline constexpr std::string_view kResultNoMotorUnit = "no motor unit";

}  // namespace quensel::text::verify
