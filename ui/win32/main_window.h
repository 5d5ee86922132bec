#pragma once

#include <windows.h>

#include "procedures/main_window_frame.h"
#include "ui/win32/win32_window.h"

namespace quensel::win32ui {

// The main window on Win32 (template 102): draws the template with the window menu's About
// item and the icons, and forwards its buttons, that item and its closing to the
// main-window frame, which holds the logic.
class CVelmoraDlg : public ModalDialog, public MainWindowView {
 public:
  explicit CVelmoraDlg(Session& session);
  ~CVelmoraDlg() override;

  ControllerLink& link() { return frame_.link(); }
  DataFile& dataFile() { return frame_.dataFile(); }

  // MainWindowView.
  Answer Show(const Message& message) override;
  Answer ShowUnowned(const Message& message) override;
  void RunProcedureDialog(ProcedureKind kind) override;
  void RunAboutBox() override;
  void RunVerifyDialog() override;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  // Before the window is first shown: window menu, icons, then the frame's start-up check.
  void OnInitDialog();
  bool OnPaint();

  MainWindowFrame frame_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
};

}  // namespace quensel::win32ui
