#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The small pieces every Win32 window of the tool shares: texts, the module, and the modal
// dialog with its keyboard filter.
namespace quensel::win32ui {

// The executable's module: its resources hold the dialog templates, the icon and string 101.
HINSTANCE Module();

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view text);

// A dialog built from a template resource and run modally by its own loop, as the
// framework's dialogs are. Subclasses handle messages in OnMessage.
class ModalDialog {
 public:
  ModalDialog(int templateId, bool filterEnterEscape)
      : templateId_(templateId), filterEnterEscape_(filterEnterEscape) {}
  virtual ~ModalDialog() = default;
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Creates the window (WM_INITDIALOG runs within), disables the owner, shows the window
  // unless the initialisation already ended it, and runs the loop until EndDialog. Gives
  // the result, or -1 when the window could not be created.
  INT_PTR DoModal(HWND owner);
  void EndDialog(INT_PTR result);

  HWND hwnd() const { return hwnd_; }
  HWND* handle() { return &hwnd_; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

 protected:
  // True when the message was handled; `result` is then the dialog procedure's answer.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) = 0;

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  const int templateId_;
  // Enter and Escape go to the focused control as plain key strokes, so the dialog
  // manager neither presses the default button nor cancels.
  const bool filterEnterEscape_;
  HWND hwnd_ = nullptr;
  bool ended_ = false;
  INT_PTR result_ = 0;
};

}  // namespace quensel::win32ui
