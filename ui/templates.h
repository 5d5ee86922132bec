#pragma once

#include <span>
#include <string_view>

#include "procedures/procedure_frame.h"

// The dialog templates: every window of the tool described once, as data. The window
// classes build their controls from these tables and find them again by id; nothing
// about a control's place, kind or text is repeated in code.
namespace quensel::ui {

// Resource and control identifiers.
inline constexpr int kIdStatic = -1;  // a control the code never addresses
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

inline constexpr int kTemplateAbout = 100;
inline constexpr int kStringAboutItem = 101;
inline constexpr int kTemplateMain = 102;
inline constexpr int kIconApplication = 128;
inline constexpr int kTemplateBefore = 130;
inline constexpr int kTemplateAfter = 132;
inline constexpr int kTemplateOrigin = 133;
inline constexpr int kTemplateGain = 137;
inline constexpr int kTemplateVerify = 140;
inline constexpr int kStringVerifyItem = 141;
inline constexpr int kStringServiceReportItem = 142;

// Main window.
inline constexpr int kIdPreReplacement = 1000;
inline constexpr int kIdPostReplacement = 1001;
inline constexpr int kIdHomeAdjustment = 1002;
inline constexpr int kIdDiagnosis = 1003;
// CBefore.
inline constexpr int kIdBeforeStart = 1002;
inline constexpr int kIdBeforeProgress = 1005;
// CAfter.
inline constexpr int kIdAfterProgress = 1003;
inline constexpr int kIdAfterStart = 1006;
// COrigin.
inline constexpr int kIdOriginStart = 1012;
inline constexpr int kIdOriginProgress = 1013;
inline constexpr int kIdOriginProgressLabel = 1014;
inline constexpr int kIdGainCheckBox = 1016;
// CGainGet.
inline constexpr int kIdG1 = 1015;
inline constexpr int kIdG2 = 1018;
// CVerifyDlg.
inline constexpr int kIdVerifyFile = 1020;
inline constexpr int kIdVerifyChooseFile = 1021;
inline constexpr int kIdVerifyStart = 1022;
inline constexpr int kIdVerifySummary = 1023;
inline constexpr int kIdVerifyList = 1024;
inline constexpr int kIdVerifySave = 1025;
inline constexpr int kIdVerifyCopy = 1026;

enum class ControlKind {
  kDefaultPushButton,
  kPushButton,
  kGroupBox,
  kTextLeft,
  kTextCentred,
  kTextRight,
  kIcon,  // the application icon at its natural size; w and h are unused
  kProgressBar,
  kAutoCheckBox,
  kEdit,        // bordered, scrolls horizontally
  kReportList,  // a bordered table of rows under column headings, one row selected at a time
};

// Particulars that the native dialog resources carry and the Qt windows need not: a
// button whose caption may break into lines, the start buttons' raised border, a text in
// which "&" is no mnemonic. Flags, or-ed.
enum ControlDetail : unsigned {
  kPlain = 0,
  kMultiLine = 1,
  kRaisedBorder = 2,
  kNoPrefix = 4,
};

// Texts are UTF-8; "\r\n" inside a text is a line break.
struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;
  int x, y, w, h;  // dialog units
  unsigned details = kPlain;
};

enum class FrameKind {
  kApplicationWindow,  // title bar, window menu, close box; its own taskbar entry
  kModalDialog,        // title bar, window menu, close box; owned by the window below
  kBorderedPopup,      // no title bar, a thin border
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  int width, height;  // client area, dialog units
  FrameKind frame;
  std::span<const ControlTemplate> controls;  // template order, which is also the tab order
};

// Font of every template.
inline constexpr std::string_view kFontFamily = "Arial";
inline constexpr int kFontPoints = 9;

const DialogTemplate& MainTemplate();
const DialogTemplate& AboutTemplate();
const DialogTemplate& BeforeTemplate();
const DialogTemplate& AfterTemplate();
const DialogTemplate& OriginTemplate();
const DialogTemplate& GainTemplate();
const DialogTemplate& VerifyTemplate();

// The widths of the verify dialog's report columns, left to right, in dialog units (the
// headings are the report's own, text::verify::kColumns).
std::span<const int> VerifyColumnWidths();

// What a procedure dialog's window is made of: its template, and the controls that the
// procedure frame drives.
struct ProcedureWindow {
  ProcedureKind kind;
  const DialogTemplate& layout;
  int startButtonId;
  int progressBarId;
};
const ProcedureWindow& WindowOf(ProcedureKind kind);

// The string table. Empty when the id has no string.
std::string_view LoadString(int id);

}  // namespace quensel::ui
