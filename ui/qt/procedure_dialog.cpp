#include "ui/qt/procedure_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>
#include <algorithm>

#include "ui/icon/app_icon.h"
#include "ui/qt/gain_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/message_box.h"
#include "ui/qt/ui_thread.h"
#include "ui/templates.h"

namespace quensel::qtui {

ProcedureDialog::ProcedureDialog(ProcedureKind kind, CVelmoraDlg& owner)
    : QDialog(&owner), frame_(kind, owner.session(), *this) {
  const ui::ProcedureWindow& window = ui::WindowOf(kind);
  controls_.Build(*this, window.layout);
  setWindowIcon(ui::ApplicationIcon());
  start_ = controls_.As<QPushButton>(window.startButtonId);
  ok_ = controls_.As<QPushButton>(ui::kIdOk);
  bar_ = controls_.As<QProgressBar>(window.progressBarId);
  if (ValuesOf(kind).hasGainEntry) gainBox_ = controls_.As<QCheckBox>(ui::kIdGainCheckBox);
  InstallEnterEscapeFilter(*this);
  menu_ = new WindowMenu(*this);
  PendingRequestMethod();  // resolved now, not at the worker's first request

  connect(start_, &QPushButton::clicked, this, &ProcedureDialog::OnStartClicked);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  timer_.setInterval(kTimerPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &ProcedureDialog::OnTimer);
}

ProcedureDialog::~ProcedureDialog() {
  // The window refuses every way of closing during a run, so exec() can end during one
  // only when the application quits (QCoreApplication::quit() or exit() ends every event
  // loop); that is the one case in which this loop has anything to wait for. The worker
  // may then be waiting for this thread: let its requests through until the run is over,
  // or the frame's join below would wait for ever.
  while (!frame_.MayClose()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int ProcedureDialog::DoModal() {
  OnInitDialog();
  return exec();
}

void ProcedureDialog::OnInitDialog() {
  frame_.OnInit();
  timer_.start();
}

void ProcedureDialog::OnStartClicked() { frame_.OnStart(); }

void ProcedureDialog::OnTimer() { frame_.OnTimerTick(); }

Answer ProcedureDialog::Show(const Message& message) { return ShowMessageBox(this, message); }

void ProcedureDialog::EnableStart(bool enabled) {
  RequireUiThread("EnableStart");
  start_->setEnabled(enabled);
}

void ProcedureDialog::EnableOk(bool enabled) {
  RequireUiThread("EnableOk");
  ok_->setEnabled(enabled);
}

void ProcedureDialog::EnableGainBox(bool enabled) {
  RequireUiThread("EnableGainBox");
  if (gainBox_ != nullptr) gainBox_->setEnabled(enabled);
}

void ProcedureDialog::SetStartCaption(std::string_view caption) {
  RequireUiThread("SetStartCaption");
  start_->setText(DisplayText(caption));
}

void ProcedureDialog::SetProgressRange(std::int32_t low, std::int32_t high) {
  RequireUiThread("SetProgressRange");
  // The bar keeps its position, limited to the new range.
  const int position = bar_->value();
  bar_->setRange(low, high);
  bar_->setValue(std::clamp(position, low, high));
}

void ProcedureDialog::SetProgressPosition(std::int32_t position) {
  RequireUiThread("SetProgressPosition");
  // A position beyond the range shows as a full (or empty) bar.
  bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
}

bool ProcedureDialog::GainBoxTicked() {
  RequireUiThread("GainBoxTicked");
  return gainBox_ != nullptr && gainBox_->isChecked();
}

std::optional<Gains> ProcedureDialog::RunGainDialog() {
  RequireUiThread("RunGainDialog");
  CGainGet dialog(this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.acceptedGains();
}

// The method that carries the worker's requests over, looked up by name once; every dialog
// looks for it when it is built, so a name that does not resolve stops the program at the
// first dialog instead of in the middle of a run.
QMetaMethod ProcedureDialog::PendingRequestMethod() {
  static const QMetaMethod method = [] {
    const int index = staticMetaObject.indexOfMethod("RunPendingRequest()");
    if (index < 0) qFatal("ProcedureDialog: RunPendingRequest() is not an invokable method");
    return staticMetaObject.method(index);
  }();
  return method;
}

void ProcedureDialog::RunOnUiThread(const std::function<void()>& request) {
  if (QThread::currentThread() == thread()) {
    request();
    return;
  }
  {
    std::lock_guard lock(handshake_);
    pending_ = &request;
  }
  // Through the meta-object rather than a typed form of invokeMethod: those build their
  // call object here, on the worker thread, and Qt hands it over through a queue that
  // ThreadSanitizer cannot see into (the lambda form was reported as racing).
  const bool delivered = PendingRequestMethod().invoke(this, Qt::BlockingQueuedConnection);
  std::lock_guard lock(handshake_);
  // A request that did not run must not pass for one that did: a message box would count
  // as answered, and a lost end-of-run request would leave the dialog busy for ever.
  if (!delivered || pending_ != nullptr) {
    qFatal(
        "ProcedureDialog: a request of the worker was not carried out on the user-interface "
        "thread");
  }
}

void ProcedureDialog::RunPendingRequest() {
  RequireUiThread("RunPendingRequest");
  const std::function<void()>* request = nullptr;
  {
    std::lock_guard lock(handshake_);
    request = pending_;
  }
  if (request != nullptr) (*request)();
  // Handed back under the lock, after the request: what the request did here, and its
  // reads of the worker's function object, then happen before the worker goes on in terms
  // a thread checker sees (the queued call's own wait is inside Qt, out of its sight).
  std::lock_guard lock(handshake_);
  pending_ = nullptr;
}

void ProcedureDialog::done(int result) {
  // Nothing ends the dialog while its worker runs.
  if (!frame_.MayClose()) return;
  QDialog::done(result);
}

void ProcedureDialog::closeEvent(QCloseEvent* event) {
  if (!frame_.MayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

CBefore::CBefore(CVelmoraDlg& owner) : ProcedureDialog(ProcedureKind::kBackup, owner) {}

CAfter::CAfter(CVelmoraDlg& owner) : ProcedureDialog(ProcedureKind::kPostReplacement, owner) {}

COrigin::COrigin(CVelmoraDlg& owner) : ProcedureDialog(ProcedureKind::kHomeAdjustment, owner) {}

}  // namespace quensel::qtui
