#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <mutex>

#include "procedures/procedure_frame.h"
#include "ui/qt/template_builder.h"
#include "ui/qt/window_menu.h"

namespace quensel::qtui {

class CVelmoraDlg;

// The window side of the three procedure dialogs. It draws and forwards: the start
// button, the timer and the close command go to the frame, and the frame drives the
// controls through ProcedureView, always on the user-interface thread.
class ProcedureDialog : public QDialog, public ProcedureView {
  Q_OBJECT
 public:
  ProcedureDialog(ProcedureKind kind, CVelmoraDlg& owner);
  // Never while a run lasts: the window refuses to close then.
  ~ProcedureDialog() override;

  // The dialog initialisation, then the dialog, modally.
  int DoModal();
  // Bar 0..100 at 0, counter 0, not busy; the 100 ms timer starts and runs until the
  // window goes.
  void OnInitDialog();

  // The start button's handler and the timer's, also reachable by tests.
  void OnStartClicked();
  void OnTimer();

  ProcedureFrame& frame() { return frame_; }
  const TemplateControls& controls() const { return controls_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* okButton() const { return ok_; }
  QProgressBar* progressBar() const { return bar_; }
  QTimer& timer() { return timer_; }
  WindowMenu& windowMenu() { return *menu_; }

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

 public slots:
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  QCheckBox* gainBox() const { return gainBox_; }

 private:
  static QMetaMethod PendingRequestMethod();
  // Carries out the request the worker left in pending_; invoked by the worker through
  // PendingRequestMethod().
  Q_INVOKABLE void RunPendingRequest();

  TemplateControls controls_;
  QPushButton* start_ = nullptr;
  QPushButton* ok_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QCheckBox* gainBox_ = nullptr;
  QTimer timer_;
  WindowMenu* menu_ = nullptr;

  // The worker's request waiting to be carried out; cleared by the user-interface thread
  // once it has run, so the worker can tell a request that ran from one that was lost.
  // The mutex orders what the worker did before its request against the request, and the
  // request against what the worker does after it, in terms that thread checkers can see.
  std::mutex handshake_;
  const std::function<void()>* pending_ = nullptr;

  ProcedureFrame frame_;  // last: its destructor joins the worker while the rest still stands
};

// The Pre-replacement procedure: the backup.
class CBefore : public ProcedureDialog {
  Q_OBJECT
 public:
  explicit CBefore(CVelmoraDlg& owner);
};

// The Post-replacement procedure: the model write and the home position adjustment.
class CAfter : public ProcedureDialog {
  Q_OBJECT
 public:
  explicit CAfter(CVelmoraDlg& owner);
};

// The home position adjustment, with the optional gain entry.
class COrigin : public ProcedureDialog {
  Q_OBJECT
 public:
  explicit COrigin(CVelmoraDlg& owner);
  QCheckBox* inputGains() const { return gainBox(); }
  Gains gains() { return frame().gains(); }
};

}  // namespace quensel::qtui
