/*
 * Runs template-based dialogs modally with a message loop of their own, and converts text between
 * UTF-8 and UTF-16 for the Win32 calls. DoModal creates the window with the dialog object as its
 * creation parameter; Procedure stores that pointer in DWLP_USER on WM_INITDIALOG and forwards
 * each later message to the subclass's OnMessage. EndDialog only records the result and sets a
 * flag; the loop in DoModal sees it, re-enables the owner and destroys the window.
 */
#include "ui/win32/win32_window.h"

#include "platform/windows/wide_text.h"

namespace quensel::win32ui {

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

std::wstring Wide(std::string_view utf8) { return windows_platform::Widen(utf8); }
std::string Utf8(std::wstring_view text) { return windows_platform::Narrow(text); }

INT_PTR ModalDialog::DoModal(HWND owner) {
  // Resets the end state, so one object can be run more than once.
  ended_ = false;
  result_ = 0;
  hwnd_ = CreateDialogParamW(Module(), MAKEINTRESOURCEW(templateId_), owner,
                             &ModalDialog::Procedure, reinterpret_cast<LPARAM>(this));
  if (hwnd_ == nullptr) return -1;

  const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  // A dialog that ended itself during WM_INITDIALOG is never shown.
  if (!ended_) ShowWindow(hwnd_, SW_SHOW);

  MSG msg;
  bool quit = false;
  while (!ended_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT was taken from the queue and -1 an error; both leave the loop, and a quit is
    // posted again below so the outer loop stops too.
    if (got == 0 || got == -1) {
      quit = got == 0;
      break;
    }
    const bool ours = msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd);
    // These keys skip IsDialogMessageW, which would turn them into IDOK or IDCANCEL.
    if (filterEnterEscape_ && ours && msg.message == WM_KEYDOWN &&
        (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The owner is enabled again before the dialog is destroyed, so activation returns to it.
  if (disableOwner) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return result_;
}

void ModalDialog::EndDialog(INT_PTR result) {
  result_ = result;
  ended_ = true;
  // Wakes the loop, which may be waiting in GetMessage.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_NULL, 0, 0);
}

INT_PTR CALLBACK ModalDialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ModalDialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<ModalDialog*>(lParam);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  // Messages before WM_INITDIALOG, such as WM_SETFONT, find no pointer yet and get default
  // handling.
  if (self == nullptr) return FALSE;
  INT_PTR result = FALSE;
  if (!self->OnMessage(message, wParam, lParam, result)) return FALSE;
  // Messages whose answer is not TRUE/FALSE go back through DWLP_MSGRESULT.
  if (message != WM_INITDIALOG && message != WM_CTLCOLORSTATIC && message != WM_QUERYDRAGICON) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return result;
}

}  // namespace quensel::win32ui
