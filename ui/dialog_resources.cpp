#include "ui/dialog_resources.h"

#include <string_view>

#include "ui/templates.h"

namespace quensel::ui {
namespace {

// A resource-script string: quotes doubled, CR, LF and backslashes escaped; UTF-8 as it
// is (the script declares code page 65001).
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\"\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string Frame(FrameKind frame) {
  // DS_CENTER: the framework shows its dialogs centred.
  switch (frame) {
    case FrameKind::kApplicationWindow:
      return "STYLE DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_VISIBLE | WS_CAPTION | "
             "WS_SYSMENU\n"
             "EXSTYLE WS_EX_APPWINDOW\n";
    case FrameKind::kModalDialog:
      return "STYLE DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU\n";
    case FrameKind::kBorderedPopup:
      return "STYLE DS_SETFONT | DS_CENTER | WS_POPUP | WS_BORDER | WS_SYSMENU\n";
  }
  return {};
}

std::string Control(const ControlTemplate& c) {
  const std::string id = std::to_string(c.id);
  const std::string rect = std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
                           std::to_string(c.w) + ", " + std::to_string(c.h);
  std::string className;
  std::string style;
  switch (c.kind) {
    case ControlKind::kDefaultPushButton:
      className = "Button", style = "BS_DEFPUSHBUTTON | WS_TABSTOP";
      break;
    case ControlKind::kPushButton:
      className = "Button", style = "BS_PUSHBUTTON | WS_TABSTOP";
      break;
    case ControlKind::kGroupBox:
      className = "Button", style = "BS_GROUPBOX";
      break;
    case ControlKind::kTextLeft:
      className = "Static", style = "SS_LEFT | WS_GROUP";
      break;
    case ControlKind::kTextCentred:
      className = "Static", style = "SS_CENTER | WS_GROUP";
      break;
    case ControlKind::kTextRight:
      className = "Static", style = "SS_RIGHT | WS_GROUP";
      break;
    case ControlKind::kIcon:
      // The application icon at its natural size: the control takes the icon's size.
      return "  ICON " + std::to_string(kIconApplication) + ", " + id + ", " + std::to_string(c.x) +
             ", " + std::to_string(c.y) + ", 0, 0\n";
    case ControlKind::kProgressBar:
      className = "msctls_progress32", style = "WS_BORDER";
      break;
    case ControlKind::kAutoCheckBox:
      className = "Button", style = "BS_AUTOCHECKBOX | WS_TABSTOP";
      break;
    case ControlKind::kEdit:
      className = "Edit", style = "ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP";
      break;
    case ControlKind::kReportList:
      className = "SysListView32",
      style = "LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP";
      break;
  }
  if ((c.details & kMultiLine) != 0) style += " | BS_MULTILINE";
  if ((c.details & kNoPrefix) != 0) style += " | SS_NOPREFIX";
  std::string line = "  CONTROL " + Quoted(c.text) + ", " + id + ", " + Quoted(className) + ", " +
                     style + ", " + rect;
  if ((c.details & kRaisedBorder) != 0) line += ", WS_EX_DLGMODALFRAME";
  return line + "\n";
}

std::string Dialog(const DialogTemplate& t) {
  std::string out = std::to_string(t.id) + " DIALOGEX 0, 0, " + std::to_string(t.width) + ", " +
                    std::to_string(t.height) + "\n" + Frame(t.frame);
  // A CAPTION statement gives the window a title bar; the bordered pop-up has none.
  if (t.frame != FrameKind::kBorderedPopup) out += "CAPTION " + Quoted(t.caption) + "\n";
  out +=
      "FONT " + std::to_string(kFontPoints) + ", " + Quoted(kFontFamily) + ", 400, 0, 0x0\nBEGIN\n";
  for (const ControlTemplate& c : t.controls) out += Control(c);
  return out + "END\n\n";
}

}  // namespace

std::string DialogResourceScript() {
  std::string script =
      "// Made at build time by write_dialog_resources from ui/templates.cpp; do not edit.\n"
      "#pragma code_page(65001)\n"
      "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n\n";
  for (const DialogTemplate* t :
       {&AboutTemplate(), &MainTemplate(), &BeforeTemplate(), &AfterTemplate(), &OriginTemplate(),
        &GainTemplate(), &VerifyTemplate()}) {
    script += Dialog(*t);
  }
  script += "STRINGTABLE\nBEGIN\n";
  for (int id : {kStringAboutItem, kStringVerifyItem, kStringServiceReportItem}) {
    script += "  " + std::to_string(id) + ", " + Quoted(LoadString(id)) + "\n";
  }
  return script + "END\n";
}

}  // namespace quensel::ui
