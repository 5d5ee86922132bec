#pragma once

#include <windows.h>

#include <string>

#include "procedures/operator.h"

namespace quensel::win32ui {

// The executable's file name without folder and extension ("Quensel"). Every message box
// carries it as caption.
const std::wstring& ApplicationTitle();

// One modal message box with the application title as caption, owned by `owner` (or by
// nobody): the calling thread waits for the operator's answer.
Answer ShowMessageBox(HWND owner, const Message& message);

// OperatorMessages whose boxes are owned by one window.
class WindowMessages : public OperatorMessages {
 public:
  explicit WindowMessages(HWND* owner) : owner_(owner) {}
  Answer Show(const Message& message) override { return ShowMessageBox(*owner_, message); }

 private:
  HWND* owner_;  // the window's handle, set once it exists
};

}  // namespace quensel::win32ui
