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

  // The frame's start-up check first, which needs no window: without a controller its message
  // box is the only window, and the main window is not made at all (IDOK). Then the window,
  // modal as any other.
  INT_PTR DoModal(HWND owner);

  ControllerLink& link() { return frame_.link(); }
  Session& session() { return frame_.session(); }

  // MainWindowView.
  Answer Show(const Message& message) override;
  Answer ShowUnowned(const Message& message) override;
  void RunProcedureDialog(ProcedureKind kind) override;
  void RunAboutBox() override;
  void RunVerifyDialog() override;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  // Before the window is first shown: window menu and icons.
  void OnInitDialog();
  // "Service report...": the latest exchange's report written into the history folder and
  // opened in the default browser; its path shown when no browser takes it, and why nothing
  // was written when it is not.
  void OnServiceReport();
  bool OnPaint();

  MainWindowFrame frame_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
};

}  // namespace quensel::win32ui
