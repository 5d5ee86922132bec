/*
 * Shows message boxes captioned with the executable's base name. ApplicationTitle works that name
 * out once and keeps it. ShowMessageBox maps the Message's buttons and icon to MessageBoxW flags
 * and maps its result back to an Answer.
 */
#include "ui/win32/message_box.h"

#include "ui/win32/win32_window.h"

namespace quensel::win32ui {

const std::wstring& ApplicationTitle() {
  static const std::wstring title = [] {
    // Starts at MAX_PATH and doubles while GetModuleFileNameW fills the whole buffer, which is how
    // it reports a cut path; a failure gives the fixed title.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return std::wstring(L"Quensel");
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    // dot > 0 keeps a name whose only dot comes first whole: ".profile" stays ".profile", while
    // "tool.exe" becomes "tool".
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
  }();
  return title;
}

Answer ShowMessageBox(HWND owner, const Message& message) {
  UINT type = 0;
  switch (message.buttons) {
    case Buttons::kOk:
      type = MB_OK;
      break;
    case Buttons::kOkCancel:
      type = MB_OKCANCEL;
      break;
    case Buttons::kYesNo:
      type = MB_YESNO;
      break;
  }
  switch (message.icon) {
    case Icon::kNone:
      break;
    case Icon::kWarning:
      type |= MB_ICONWARNING;
      break;
    case Icon::kError:
      type |= MB_ICONERROR;
      break;
  }
  const int answer =
      MessageBoxW(owner, Wide(message.text).c_str(), ApplicationTitle().c_str(), type);
  switch (answer) {
    case IDOK:
      return Answer::kOk;
    case IDCANCEL:
      return Answer::kCancel;
    case IDYES:
      return Answer::kYes;
    case IDNO:
      return Answer::kNo;
    default:
      break;
  }
  // The box could not be shown, or was closed without a button.
  return WayOut(message.buttons);
}

}  // namespace quensel::win32ui
