/*
 * Qt side of the main window. The constructor only sets up the frame and the default browser
 * opener. OnInitDialog adds the window menu and the icon and runs the frame's start-up check, and
 * the template's controls are built only once that check passes or controls() is first called.
 * Through the MainWindowView overrides the frame asks this window to show messages and to run the
 * procedure, About and verify dialogs, each modally.
 */
#include "ui/qt/main_window.h"

#include <QCloseEvent>
#include <QPushButton>

#include "platform/browser.h"
#include "platform/run_names.h"
#include "ui/icon/app_icon.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/qt/ui_thread.h"
#include "ui/qt/verify_dialog.h"
#include "ui/service_report/service_report_file.h"
#include "ui/templates.h"

namespace quensel::qtui {

CVelmoraDlg::CVelmoraDlg(Session& session)
    : QDialog(nullptr), frame_(session, *this), openInBrowser_(&OpenInBrowser) {}

const TemplateControls& CVelmoraDlg::controls() {
  BuildControls();
  return controls_;
}

void CVelmoraDlg::BuildControls() {
  // The flag stops a second call, from controls() or OnInitDialog, from building the template and
  // connecting the buttons again.
  if (controlsBuilt_) return;
  controlsBuilt_ = true;
  controls_.Build(*this, ui::MainTemplate());
  InstallEnterEscapeFilter(*this);  // on the window and on each control, so after them

  connect(controls_.As<QPushButton>(ui::kIdOk), &QPushButton::clicked, this, &QDialog::accept);
  connect(controls_.As<QPushButton>(ui::kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
  connect(controls_.As<QPushButton>(ui::kIdDiagnosis), &QPushButton::clicked, this,
          &CVelmoraDlg::OnDiagnosis);
  connect(controls_.As<QPushButton>(ui::kIdPreReplacement), &QPushButton::clicked, this,
          &CVelmoraDlg::OnPreReplacement);
  connect(controls_.As<QPushButton>(ui::kIdPostReplacement), &QPushButton::clicked, this,
          &CVelmoraDlg::OnPostReplacement);
  connect(controls_.As<QPushButton>(ui::kIdHomeAdjustment), &QPushButton::clicked, this,
          &CVelmoraDlg::OnHomeAdjustment);
}

CVelmoraDlg::~CVelmoraDlg() = default;

int CVelmoraDlg::DoModal() {
  // When the start-up check fails, the window has already been ended with Accepted, so exec() is
  // skipped and that result is returned.
  if (!OnInitDialog()) return QDialog::Accepted;
  return exec();
}

bool CVelmoraDlg::OnInitDialog() {
  RequireUiThread("CVelmoraDlg::OnInitDialog");
  // The menu is made only once, even if OnInitDialog runs again. The About item goes to its
  // constructor, and the Verify and Service report items are added after it.
  if (menu_ == nullptr) {
    menu_ = new WindowMenu(*this, ui::LoadString(ui::kStringAboutItem), [this] { OnAbout(); });
    verifyItem_ = menu_->AddItem(ui::LoadString(ui::kStringVerifyItem), [this] { OnVerify(); });
    serviceReportItem_ =
        menu_->AddItem(ui::LoadString(ui::kStringServiceReportItem), [this] { OnServiceReport(); });
  }
  setWindowIcon(ui::ApplicationIcon());
  if (frame_.OnInit()) {
    BuildControls();
    return true;
  }
  // Ends the dialog with the OK result before it is ever shown.
  done(QDialog::Accepted);
  return false;
}

// Show makes this window the owner; ShowUnowned passes null.
Answer CVelmoraDlg::Show(const Message& message) { return ShowMessageBox(this, message); }

Answer CVelmoraDlg::ShowUnowned(const Message& message) { return ShowMessageBox(nullptr, message); }

void CVelmoraDlg::RunProcedureDialog(ProcedureKind kind) {
  // Each procedure dialog is a child of this window and runs modally; its result is not used.
  switch (kind) {
    case ProcedureKind::kBackup: {
      CBefore dialog(*this);
      dialog.DoModal();
      return;
    }
    case ProcedureKind::kPostReplacement: {
      CAfter dialog(*this);
      dialog.DoModal();
      return;
    }
    case ProcedureKind::kHomeAdjustment: {
      COrigin dialog(*this);
      dialog.DoModal();
      return;
    }
  }
}

void CVelmoraDlg::RunAboutBox() {
  CAboutDlg about(this);
  about.exec();
}

void CVelmoraDlg::RunVerifyDialog() {
  CVerifyDlg dialog(*this);
  dialog.DoModal();
}

void CVelmoraDlg::OnServiceReport() {
  RequireUiThread("CVelmoraDlg::OnServiceReport");
  ShowServiceReport(session(), ComputerName(), openInBrowser_, *this);
}

// OnClose cannot stop the closing: the event goes on to QDialog either way.
void CVelmoraDlg::closeEvent(QCloseEvent* event) {
  frame_.OnClose();
  QDialog::closeEvent(event);
}

}  // namespace quensel::qtui
