#pragma once

#include <windows.h>

#include <functional>

#include "procedures/procedure_frame.h"
#include "ui/templates.h"
#include "ui/win32/win32_window.h"

namespace quensel::win32ui {

class CVelmoraDlg;

// The window side of the three procedure dialogs on Win32: it forwards the start button,
// the 100 ms timer and the close command to the frame, and the frame drives the controls
// through ProcedureView, always on the user-interface thread. A worker's request reaches
// that thread as a message sent to the window, so the worker waits until it has run.
class ProcedureDialog : public ModalDialog, public ProcedureView {
 public:
  ProcedureDialog(ProcedureKind kind, CVelmoraDlg& owner);
  ~ProcedureDialog() override;

  ProcedureFrame& frame() { return frame_; }

  // ProcedureView.
  Answer Show(const Message& message) override;
  void EnableStart(bool enabled) override;
  void EnableOk(bool enabled) override;
  void EnableGainBox(bool enabled) override;
  void SetStartCaption(std::string_view caption) override;
  void SetProgressRange(std::int32_t low, std::int32_t high) override;
  void SetProgressPosition(std::int32_t position) override;
  bool GainBoxTicked() override;
  std::optional<Gains> RunGainDialog() override;
  void RunOnUiThread(const std::function<void()>& request) override;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  const ::quensel::ui::ProcedureWindow& window_;
  const bool hasGainEntry_;
  ProcedureFrame frame_;
};

class CBefore : public ProcedureDialog {
 public:
  explicit CBefore(CVelmoraDlg& owner) : ProcedureDialog(ProcedureKind::kBackup, owner) {}
};

class CAfter : public ProcedureDialog {
 public:
  explicit CAfter(CVelmoraDlg& owner) : ProcedureDialog(ProcedureKind::kPostReplacement, owner) {}
};

class COrigin : public ProcedureDialog {
 public:
  explicit COrigin(CVelmoraDlg& owner) : ProcedureDialog(ProcedureKind::kHomeAdjustment, owner) {}
};

}  // namespace quensel::win32ui
