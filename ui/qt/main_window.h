#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "procedures/main_window_frame.h"
#include "ui/qt/message_box.h"
#include "ui/qt/template_builder.h"
#include "ui/qt/window_menu.h"

namespace quensel::qtui {

// The main window: draws the main template and forwards its buttons, its window menu and
// its closing to the main-window frame, which holds the logic.
class CVelmoraDlg : public QDialog, public MainWindowView {
  Q_OBJECT
 public:
  explicit CVelmoraDlg(Session& session);
  ~CVelmoraDlg() override;

  // The initialisation and then, unless it has closed the window, the window itself,
  // modally. Gives the dialog result.
  int DoModal();
  // Before the window is first shown: window menu, icon, then the frame's start-up check.
  // False when no single controller is attached: the operator has been told and the
  // window is closed with the OK result.
  bool OnInitDialog();

  MainWindowFrame& frame() { return frame_; }
  ControllerLink& link() { return frame_.link(); }
  Session& session() { return frame_.session(); }
  // Built when first asked for, or once the start-up check has passed: without a
  // controller the window is never shown, and the start goes straight to the message.
  const TemplateControls& controls();
  WindowMenu* windowMenu() const { return menu_; }
  QAction* verifyAction() const { return verifyItem_; }
  QAction* serviceReportAction() const { return serviceReportItem_; }

  // What opens a written service report; the default browser (OpenInBrowser) unless a test
  // sets another. Gives why it could not, or nullopt.
  using BrowserOpener = std::function<std::optional<std::string>(const std::string& path)>;
  void SetBrowserOpener(BrowserOpener opener) { openInBrowser_ = std::move(opener); }

  // The button handlers and the About item, on the user-interface thread.
  void OnDiagnosis() { frame_.OnDiagnosis(); }
  void OnPreReplacement() { frame_.OnPreReplacement(); }
  void OnPostReplacement() { frame_.OnPostReplacement(); }
  void OnHomeAdjustment() { frame_.OnHomeAdjustment(); }
  void OnAbout() { frame_.OnAbout(); }
  void OnVerify() { frame_.OnVerify(); }
  // The window menu's "Service report...": the report of the latest exchange written into
  // the history folder and opened in the browser; its path shown when it cannot be opened,
  // and why nothing was written when it is not.
  void OnServiceReport();

  // MainWindowView.
  Answer Show(const Message& message) override;
  Answer ShowUnowned(const Message& message) override;
  void RunProcedureDialog(ProcedureKind kind) override;
  void RunAboutBox() override;
  void RunVerifyDialog() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MainWindowFrame frame_;
  void BuildControls();

  TemplateControls controls_;
  bool controlsBuilt_ = false;
  WindowMenu* menu_ = nullptr;
  QAction* verifyItem_ = nullptr;
  QAction* serviceReportItem_ = nullptr;
  BrowserOpener openInBrowser_;
};

}  // namespace quensel::qtui
