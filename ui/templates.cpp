/*
 * Holds every window of the tool as constant tables: a control list per dialog, and the dialog
 * templates that pair each list with a caption, a size in dialog units and a frame kind. A further
 * table ties each procedure kind to its dialog and to the start button and progress bar that drive
 * it. The tables are constexpr arrays with static storage, so the spans and references that the
 * accessor functions hand out stay valid for the whole run. LoadString answers the three menu-item
 * string ids.
 */
#include "ui/templates.h"

#include <array>
#include <cstdlib>

#include "verify/verify_messages.h"

namespace quensel::ui {
namespace {

using K = ControlKind;

// The three procedure dialogs share one client size, 321 by 188 dialog units; their OK buttons at
// 264,166, 50 by 15, end at 314,181, inside it.
constexpr int kProcedureWidth = 321;
constexpr int kProcedureHeight = 188;

// Only OK, Cancel and the four procedure buttons carry ids of their own; every text and the group
// box are kIdStatic. The rightmost control, Cancel at x 313 and 50 wide, ends at 363 of the
// window's 370 units.
constexpr std::array kMainControls{
    ControlTemplate{kIdOk, K::kDefaultPushButton, "OK", 257, 163, 50, 14},
    ControlTemplate{kIdCancel, K::kPushButton, "Cancel", 313, 163, 50, 14},
    ControlTemplate{kIdPreReplacement, K::kPushButton, "Pre-replacement", 23, 58, 74, 28},
    ControlTemplate{kIdPostReplacement, K::kPushButton, "Post-replacement", 23, 89, 74, 28},
    ControlTemplate{kIdStatic, K::kTextLeft, "ZLK Corp.", 9, 169, 65, 8},
    ControlTemplate{kIdStatic, K::kTextLeft,
                    "Backs up the data from the motor unit to be replaced.", 106, 68, 247, 23},
    ControlTemplate{kIdStatic, K::kTextLeft,
                    "Writes the model information of the actuator after replacing the motor unit.",
                    107, 99, 247, 28},
    ControlTemplate{kIdHomeAdjustment, K::kPushButton, "Home position \r\nadjustment", 23, 129, 74,
                    28, kMultiLine},
    ControlTemplate{kIdDiagnosis, K::kPushButton, "Diagnosis", 23, 14, 73, 28, kMultiLine},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "Checks that the actuator is in a state that allows the motor unit to be replaced.", 105,
        24, 257, 26},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "Adjusts the home position when the home position of the actuator is displaced.", 107, 139,
        256, 23},
    ControlTemplate{kIdStatic, K::kGroupBox, "Procedures", 15, 47, 340, 77},
};

// The icon's w and h are zero because kIcon draws at the icon's natural size; the name and version
// lines take kNoPrefix, so an "&" in them shows as written.
constexpr std::array kAboutControls{
    ControlTemplate{kIdStatic, K::kIcon, "", 13, 14, 0, 0},
    ControlTemplate{kIdStatic, K::kTextLeft, "Quensel", 42, 7, 140, 8, kNoPrefix},
    ControlTemplate{kIdStatic, K::kTextLeft, "Copyright (C) 2026 ZLK Corp.", 42, 31, 140, 21},
    ControlTemplate{kIdOk, K::kDefaultPushButton, "OK", 132, 50, 50, 14},
    ControlTemplate{kIdStatic, K::kTextLeft, "Version 1.0.0", 42, 19, 140, 8, kNoPrefix},
};

// The Begin backup button and the progress bar are the pair that kProcedureWindows names for
// kBackup; the progress bar spans 307 of the 321 units.
constexpr std::array kBeforeControls{
    ControlTemplate{kIdOk, K::kDefaultPushButton, "OK", 264, 166, 50, 15},
    ControlTemplate{kIdBeforeStart, K::kPushButton, "Begin backup", 7, 27, 79, 71, kRaisedBorder},
    ControlTemplate{kIdBeforeProgress, K::kProgressBar, "", 7, 128, 307, 15},
    ControlTemplate{kIdStatic, K::kTextCentred, "Progress", 130, 116, 64, 8},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "This operation backs up the model information from the motor unit to be replaced.", 95, 35,
        205, 19},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "Do not delete or edit the data file (zlk.ini file) created in this procedure until the "
        "motor unit replacement is completed.",
        120, 61, 182, 42},
    ControlTemplate{kIdStatic, K::kTextRight, "Note)", 87, 61, 27, 12},
};

// The same layout as the backup dialog with a larger start button; kIdAfterStart and
// kIdAfterProgress are the pair tied to kPostReplacement below.
constexpr std::array kAfterControls{
    ControlTemplate{kIdOk, K::kDefaultPushButton, "OK", 264, 166, 50, 15},
    ControlTemplate{kIdAfterStart, K::kPushButton, "Begin", 7, 23, 92, 90, kRaisedBorder},
    ControlTemplate{kIdAfterProgress, K::kProgressBar, "", 7, 142, 307, 15},
    ControlTemplate{kIdStatic, K::kTextCentred, "Progress", 121, 130, 82, 8},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "This operation writes the actuator model information to the new motor unit and adjusts "
        "the home position.",
        112, 32, 195, 27},
    ControlTemplate{kIdStatic, K::kTextLeft,
                    "Perform home position adjustment with no load attached.", 142, 64, 165, 26},
    ControlTemplate{kIdStatic, K::kTextRight, "Note 1)", 105, 64, 33, 9},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "Perform home position adjustment with no objects blocking the movable section of the "
        "actuator.",
        142, 84, 165, 32},
    ControlTemplate{kIdStatic, K::kTextRight, "Note 2)", 104, 84, 35, 18},
};

// Besides the start and progress pair, this dialog gives its progress label and the Input gains
// check box ids of their own rather than kIdStatic; the check box is automatic, toggling itself on
// a click.
constexpr std::array kOriginControls{
    ControlTemplate{kIdOk, K::kDefaultPushButton, "OK", 264, 166, 50, 15},
    ControlTemplate{kIdOriginStart, K::kPushButton, "Begin adjustment", 7, 23, 92, 90,
                    kRaisedBorder},
    ControlTemplate{kIdOriginProgress, K::kProgressBar, "", 7, 142, 307, 15},
    ControlTemplate{kIdOriginProgressLabel, K::kTextCentred, "Progress", 130, 130, 64, 8},
    ControlTemplate{kIdGainCheckBox, K::kAutoCheckBox, "Input gains", 120, 111, 111, 10},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "To adjust the home position with the specified gains, put a check next to \"Input "
        "gains\".",
        116, 88, 194, 24},
    ControlTemplate{kIdStatic, K::kTextLeft, "This operation performs home position adjustment.",
                    111, 20, 203, 16},
    ControlTemplate{kIdStatic, K::kTextLeft,
                    "Perform home position adjustment with no load attached.", 139, 37, 175, 20},
    ControlTemplate{kIdStatic, K::kTextRight, "Note 1)", 100, 37, 35, 9},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "Perform home position adjustment with no objects blocking the movable section of the "
        "actuator.",
        139, 57, 175, 31},
    ControlTemplate{kIdStatic, K::kTextRight, "Note 2)", 101, 57, 34, 10},
};

// Template order puts OK and Cancel before the G1 box and the G2 box last, and that order is the
// tab order.
constexpr std::array kGainControls{
    ControlTemplate{kIdOk, K::kDefaultPushButton, "OK", 121, 64, 52, 14},
    ControlTemplate{kIdCancel, K::kPushButton, "Cancel", 179, 64, 51, 14},
    ControlTemplate{kIdG1, K::kEdit, "", 74, 44, 20, 14},
    ControlTemplate{
        kIdStatic, K::kTextLeft,
        "Input a value for each gain.\r\nFor the values that can be input for gains, refer to "
        "\"Adjusting the gains\" in the \"Controller Instruction Manual (TM-R38207)\".",
        7, 9, 223, 34},
    ControlTemplate{kIdStatic, K::kTextRight, "G2 gain:", 105, 47, 52, 8},
    ControlTemplate{kIdStatic, K::kTextRight, "G1 gain:", 23, 47, 48, 8},
    ControlTemplate{kIdG2, K::kEdit, "", 160, 44, 20, 14},
};

// The caption and two button labels come from text::verify rather than being written here. The
// file name and summary take kNoPrefix because a path or summary may hold an "&".
constexpr std::array kVerifyControls{
    ControlTemplate{kIdStatic, K::kTextLeft, "Data file:", 7, 9, 38, 8},
    ControlTemplate{kIdVerifyFile, K::kTextLeft, "", 47, 9, 285, 16, kNoPrefix},
    ControlTemplate{kIdVerifyChooseFile, K::kPushButton, "Choose file...", 343, 6, 70, 14},
    ControlTemplate{kIdVerifyStart, K::kPushButton, "Read the unit", 7, 28, 70, 14},
    ControlTemplate{kIdVerifySummary, K::kTextLeft, "", 84, 28, 329, 18, kNoPrefix},
    ControlTemplate{kIdVerifyList, K::kReportList, "", 7, 49, 406, 181},
    ControlTemplate{kIdVerifySave, K::kPushButton, text::verify::kSaveReport, 7, 238, 70, 14},
    ControlTemplate{kIdVerifyCopy, K::kPushButton, text::verify::kCopyReport, 83, 238, 70, 14},
    ControlTemplate{kIdOk, K::kDefaultPushButton, "Close", 363, 238, 50, 14},
};

// One width per report column, left to right; together they take 388 of the list's 406 units
// (30+38+46+52+52+170).
constexpr std::array kVerifyColumnWidths{30, 38, 46, 52, 52, 170};

// Only the main window is kApplicationWindow with its own taskbar entry; the procedure, about and
// verify dialogs are modal, and the gain box is a bordered popup whose empty caption has no title
// bar to show in.
constexpr DialogTemplate kMain{kTemplateMain, "Quensel", 370, 184, FrameKind::kApplicationWindow,
                               kMainControls};
constexpr DialogTemplate kAbout{kTemplateAbout,          "Quensel",     189, 71,
                                FrameKind::kModalDialog, kAboutControls};
constexpr DialogTemplate kGain{kTemplateGain, "", 237, 85, FrameKind::kBorderedPopup,
                               kGainControls};
constexpr DialogTemplate kVerify{kTemplateVerify,         text::verify::kCaption, 420, 259,
                                 FrameKind::kModalDialog, kVerifyControls};

constexpr DialogTemplate kBefore{kTemplateBefore,  "Pre-replacement procedure", kProcedureWidth,
                                 kProcedureHeight, FrameKind::kModalDialog,     kBeforeControls};
constexpr DialogTemplate kAfter{kTemplateAfter,   "Post-replacement procedure", kProcedureWidth,
                                kProcedureHeight, FrameKind::kModalDialog,      kAfterControls};
constexpr DialogTemplate kOrigin{kTemplateOrigin,  "Home position adjustment", kProcedureWidth,
                                 kProcedureHeight, FrameKind::kModalDialog,    kOriginControls};

// Each ProcedureWindow holds a reference to a template above, which stays valid because both have
// static storage.
constexpr std::array<ProcedureWindow, 3> kProcedureWindows{{
    {ProcedureKind::kBackup, kBefore, kIdBeforeStart, kIdBeforeProgress},
    {ProcedureKind::kPostReplacement, kAfter, kIdAfterStart, kIdAfterProgress},
    {ProcedureKind::kHomeAdjustment, kOrigin, kIdOriginStart, kIdOriginProgress},
}};

}  // namespace

const DialogTemplate& MainTemplate() { return kMain; }
const DialogTemplate& AboutTemplate() { return kAbout; }
const DialogTemplate& BeforeTemplate() { return kBefore; }
const DialogTemplate& AfterTemplate() { return kAfter; }
const DialogTemplate& OriginTemplate() { return kOrigin; }

// A linear search over three entries; a kind missing from the table ends the process instead of
// returning a reference to nothing.
const ProcedureWindow& WindowOf(ProcedureKind kind) {
  for (const ProcedureWindow& window : kProcedureWindows) {
    if (window.kind == kind) return window;
  }
  std::abort();  // every kind has its window
}
const DialogTemplate& GainTemplate() { return kGain; }
const DialogTemplate& VerifyTemplate() { return kVerify; }
// The std::array converts to a span over its six ints, valid for the whole run.
std::span<const int> VerifyColumnWidths() { return kVerifyColumnWidths; }

// Ids are compared one by one; any id without a string, template and control ids included, yields
// an empty view that callers can test with empty().
std::string_view LoadString(int id) {
  if (id == kStringAboutItem) return "About Velmora(&A)...";
  if (id == kStringVerifyItem) return text::verify::kMenuItem;
  if (id == kStringServiceReportItem) return "Service report...";
  return {};
}

}  // namespace quensel::ui
