/*
 * A modal gain dialog. Its OK reads both edit boxes as UTF-8 and hands them to AcceptGains, which
 * checks them and tells the operator through a message box when they fail. Only accepted values
 * end the dialog, and RunGainGet returns them when it ended with IDOK.
 */
#include "ui/win32/gain_dialog.h"

#include <string>

#include "procedures/procedure_frame.h"
#include "ui/templates.h"
#include "ui/win32/message_box.h"
#include "ui/win32/win32_window.h"

namespace quensel::win32ui {
namespace {

namespace ids = ::quensel::ui;

std::string EditText(HWND dialog, int id) {
  HWND edit = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthW(edit);
  // One extra wide character holds the terminator GetWindowTextW writes; the text is then cut to
  // the count actually copied, and a negative count gives an empty text.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
  return Utf8(text);
}

class CGainGet : public ModalDialog {
 public:
  CGainGet() : ModalDialog(ids::kTemplateGain, false) {}
  std::optional<Gains> accepted;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) override {
    if (message == WM_INITDIALOG) {
      result = TRUE;  // the focus goes to the first control that takes it
      return true;
    }
    if (message != WM_COMMAND) return false;
    switch (LOWORD(wParam)) {
      case IDOK: {
        WindowMessages messages(handle());
        const auto gains =
            AcceptGains(EditText(hwnd(), ids::kIdG1), EditText(hwnd(), ids::kIdG2), messages);
        if (gains) {
          accepted = *gains;
          EndDialog(IDOK);
        }
        return true;  // out of range: told, and the texts stay as typed
      }
      case IDCANCEL:
        EndDialog(IDCANCEL);
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

std::optional<Gains> RunGainGet(HWND parent) {
  CGainGet dialog;
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.accepted;
}

}  // namespace quensel::win32ui
