/*
 * The About box ends only on the OK or Cancel command, with that id as its result; answering TRUE
 * to WM_INITDIALOG lets the dialog manager set the focus.
 */
#include "ui/win32/about_dialog.h"

#include "ui/templates.h"

namespace quensel::win32ui {

CAboutDlg::CAboutDlg() : ModalDialog(::quensel::ui::kTemplateAbout, false) {}

bool CAboutDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
  if (message == WM_INITDIALOG) {
    result = TRUE;
    return true;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(LOWORD(wParam));
    return true;
  }
  return false;
}

}  // namespace quensel::win32ui
