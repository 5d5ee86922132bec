/*
 * Builds the main window's controls from the main template, wires OK, Cancel and the four
 * procedure buttons to their handlers, and runs OnInitDialog's controller check from DoModal
 * before exec shows anything. The one ControllerLink is used by every handler, and the procedure
 * dialogs reach it through the window. closeEvent releases the port if it is still open.
 */
#include "ui/velmora_dlg.h"

#include <QCloseEvent>
#include <QPushButton>

#include "procedures/procedures.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/procedure_dialogs.h"
#include "ui/templates.h"
#include "ui/ui_texts.h"
#include "ui/ui_thread.h"

namespace quensel::ui {

CVelmoraDlg::CVelmoraDlg(Clock& clock, DeviceList& devices, SerialPortOpener& ports,
                         DiagnosticLog& log, DataFile& file)
    : QDialog(nullptr), link_(clock, devices, ports, log), file_(file) {
  // Build must come first: the As<QPushButton> lookups in the connects below need the created
  // buttons.
  controls_.Build(*this, MainTemplate());
  InstallEnterEscapeFilter(*this);

  connect(controls_.As<QPushButton>(kIdOk), &QPushButton::clicked, this, &QDialog::accept);
  connect(controls_.As<QPushButton>(kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
  connect(controls_.As<QPushButton>(kIdDiagnosis), &QPushButton::clicked, this,
          &CVelmoraDlg::OnDiagnosis);
  connect(controls_.As<QPushButton>(kIdPreReplacement), &QPushButton::clicked, this,
          &CVelmoraDlg::OnPreReplacement);
  connect(controls_.As<QPushButton>(kIdPostReplacement), &QPushButton::clicked, this,
          &CVelmoraDlg::OnPostReplacement);
  connect(controls_.As<QPushButton>(kIdHomeAdjustment), &QPushButton::clicked, this,
          &CVelmoraDlg::OnHomeAdjustment);
}

CVelmoraDlg::~CVelmoraDlg() = default;

int CVelmoraDlg::DoModal() {
  // On a failed check the window has already been done() with Accepted, so exec is skipped and
  // that result is given.
  if (!OnInitDialog()) return QDialog::Accepted;
  return exec();
}

bool CVelmoraDlg::OnInitDialog() {
  RequireUiThread("CVelmoraDlg::OnInitDialog");
  // Guarded so that a second call keeps the one window menu instead of adding another About item.
  if (menu_ == nullptr) {
    menu_ = new WindowMenu(*this, LoadString(kStringAboutItem), [this] { OnAbout(); });
  }
  setWindowIcon(ApplicationIcon());

  if (!link_.Discover()) {
    ShowMessageBox(nullptr,
                   Message{std::string(text::kNoSingleController), Buttons::kOk, Icon::kWarning});
    done(QDialog::Accepted);
    return false;
  }

  // The port may still be held by a program that is about to let it go: retry at once,
  // for a while, and open the window anyway when it stays shut.
  if (!link_.OpenWithin(link_.PortNumber(), kOpenRetryMs)) return true;
  // The port is opened only for this pulse and closed right after, so the button handlers start
  // with the link closed.
  link_.PulseControlBit13();
  link_.Close();
  return true;
}

void CVelmoraDlg::OnDiagnosis() { RunDiagnosis(link_, messages_); }

void CVelmoraDlg::OnPreReplacement() {
  CBefore dialog(*this);
  dialog.DoModal();
}

void CVelmoraDlg::OnPostReplacement() {
  // Without the operator's confirmation, got through messages_, no exchange dialog opens.
  if (!ConfirmReplacement(link_, file_, messages_)) return;
  CAfter dialog(*this);
  dialog.DoModal();
}

void CVelmoraDlg::OnHomeAdjustment() {
  COrigin dialog(*this);
  dialog.DoModal();
}

void CVelmoraDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CVelmoraDlg::closeEvent(QCloseEvent* event) {
  if (link_.IsOpen()) link_.Close();
  QDialog::closeEvent(event);
}

}  // namespace quensel::ui
