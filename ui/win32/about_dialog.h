#pragma once

#include <windows.h>

#include "ui/win32/win32_window.h"

namespace quensel::win32ui {

// The About box (template 100): OK, Enter, Escape and the close box close it.
class CAboutDlg : public ModalDialog {
 public:
  CAboutDlg();

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};

}  // namespace quensel::win32ui
