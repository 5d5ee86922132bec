// Renders every window of the tool into PNG files, for the documentation. Runs the real
// windows against the simulated controller on the in-memory bus; start it on a screen
// (for example: xvfb-run -a quensel_ui_screenshots docs).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "data/data_file.h"
#include "sim/memory_bus.h"
#include "sim/memory_file_store.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/gain_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/qt/velmora_app.h"
#include "ui/qt/verify_dialog.h"
#include "ui/templates.h"

namespace {

using namespace quensel;
using namespace quensel::ui;

QDir out;
bool failed = false;

void Save(QWidget& window, const char* name) {
  QApplication::processEvents();
  const QString file = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (!window.grab().save(file, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    failed = true;
  } else {
    std::printf("%s\n", qPrintable(file));
  }
}

// Acts on modal windows as they come, in order.
class Script {
 public:
  using Step = std::function<bool(QWidget*)>;  // true when it has dealt with the window
  Script() { Poll(); }
  void Then(Step step) { steps_.push_back(std::move(step)); }

 private:
  void Poll() {
    QTimer::singleShot(20, &context_, [this] { Poll(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (steps_.empty() || modal == nullptr || !modal->isVisible()) return;
    Step step = steps_.front();
    steps_.pop_front();
    if (!step(modal)) steps_.push_front(step);
  }
  QObject context_;
  std::deque<Step> steps_;
};

template <class T>
Script::Step When(std::function<bool(T&)> act) {
  return [act](QWidget* w) {
    T* t = qobject_cast<T*>(w);
    return t != nullptr && act(*t);
  };
}

// A message box, saved under `name` unless it is null, then answered.
Script::Step ShootBox(const char* name, QMessageBox::StandardButton answer) {
  return When<QMessageBox>([name, answer](QMessageBox& box) {
    if (name != nullptr) Save(box, name);
    box.button(answer)->click();
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  out = QDir(QString::fromLocal8Bit(argv[1]));
  out.mkpath(QStringLiteral("."));
  QApplication::setQuitOnLastWindowClosed(false);

  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::MemoryFileStore files("/screenshots");
  const Layers layers{clock, bus, bus, files, DiagnosticLog::Discard(), CodePage::Utf8()};

  // Start-up with no controller attached: its message, then the end.
  {
    Script script;
    script.Then(ShootBox("message-no-controller", QMessageBox::Ok));
    CVelmoraApp().InitInstance(layers);
  }

  bus.Attach();
  CVelmoraApp::PrepareApplication();
  Session session(layers);
  CVelmoraDlg window(session);
  window.OnInitDialog();
  window.show();
  Save(window, "main-window");

  window.windowMenu()->menu().popup(window.mapToGlobal(QPoint(40, 40)));
  Save(window.windowMenu()->menu(), "window-menu");
  window.windowMenu()->menu().hide();

  {
    CAboutDlg about(&window);
    about.show();
    Save(about, "about");
  }

  // Diagnosis: the question and the verdict.
  {
    Script script;
    script.Then(ShootBox("message-diagnosis", QMessageBox::Ok));
    script.Then(ShootBox("message-replaceable", QMessageBox::Ok));
    window.OnDiagnosis();
  }

  // Pre-replacement: ready, then finished.
  {
    Script script;
    script.Then(When<CBefore>([](CBefore& d) {
      Save(d, "pre-replacement");
      d.startButton()->click();
      return true;
    }));
    script.Then(When<CBefore>([](CBefore& d) {
      if (d.frame().State() != FrameState::kFinished) return false;
      Save(d, "pre-replacement-complete");
      d.okButton()->click();
      return true;
    }));
    window.OnPreReplacement();
  }

  // Verify against the fresh backup: every register equals the file.
  {
    Script script;
    script.Then(When<CVerifyDlg>([](CVerifyDlg& d) {
      d.controls().As<QPushButton>(kIdVerifyStart)->click();
      Save(d, "verify-backup");
      d.controls().As<QPushButton>(kIdOk)->click();
      return true;
    }));
    window.OnVerify();
  }

  // The new motor unit: Post-replacement's question, its dialog ready, running at the home
  // warning, and finished.
  bus.Detach(0);
  sim::Scenario spare;
  spare.registers = sim::NewMaintenancePartRegisters();
  bus.Attach(std::move(spare));
  {
    Script script;
    script.Then(ShootBox("message-replaced-question", QMessageBox::Yes));
    script.Then(When<CAfter>([](CAfter& d) {
      Save(d, "post-replacement");
      d.startButton()->click();
      return true;
    }));
    script.Then([](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return false;
      auto* dialog = qobject_cast<CAfter*>(box->parentWidget());
      if (dialog != nullptr) {
        dialog->OnTimer();
        Save(*dialog, "post-replacement-running");
      }
      Save(*box, "message-home-warning");
      box->button(QMessageBox::Ok)->click();
      return true;
    });
    script.Then(When<CAfter>([](CAfter& d) {
      if (d.frame().State() != FrameState::kFinished) return false;
      Save(d, "post-replacement-complete");
      d.okButton()->click();
      return true;
    }));
    window.OnPostReplacement();
  }

  // Home position adjustment with the gain entry, including its range message.
  {
    Script script;
    script.Then(When<COrigin>([](COrigin& d) {
      d.inputGains()->setChecked(true);
      Save(d, "home-adjustment");
      d.startButton()->click();
      return true;
    }));
    script.Then(When<CGainGet>([](CGainGet& g) {
      g.g1Edit()->setText(QStringLiteral("16"));
      g.g2Edit()->setText(QStringLiteral("3"));
      Save(g, "gain-entry");
      g.controls().As<QPushButton>(kIdOk)->click();
      return true;
    }));
    script.Then(ShootBox("message-gain-range", QMessageBox::Ok));
    script.Then(When<CGainGet>([](CGainGet& g) {
      g.g1Edit()->setText(QStringLiteral("12"));
      g.controls().As<QPushButton>(kIdOk)->click();
      return true;
    }));
    script.Then(ShootBox(nullptr, QMessageBox::Ok));
    script.Then(When<COrigin>([](COrigin& d) {
      if (d.frame().State() != FrameState::kFinished) return false;
      Save(d, "home-adjustment-complete");
      d.okButton()->click();
      return true;
    }));
    window.OnHomeAdjustment();
  }

  // Verify after the replacement, with one register that the unit did not take.
  {
    sim::SimulatedController& unit = bus.controller(bus.ControllerCount() - 1);
    unit.SetRegister(0x2834, static_cast<std::uint16_t>(unit.Register(0x2834) + 1));
    unit.SetRegister(0x284F, static_cast<std::uint16_t>(unit.Register(0x284F) + 1));
    Script script;
    script.Then(When<CVerifyDlg>([](CVerifyDlg& d) {
      d.controls().As<QPushButton>(kIdVerifyStart)->click();
      Save(d, "verify-difference");
      d.controls().As<QPushButton>(kIdOk)->click();
      return true;
    }));
    window.OnVerify();
  }

  // An error-icon message: a data file from another actuator.
  session.dataFile().Here().Write("ACT1", 0x2802, 1, DataFile::Width::kWord);
  {
    Script script;
    script.Then(ShootBox(nullptr, QMessageBox::Yes));
    script.Then(ShootBox("message-model-mismatch", QMessageBox::Ok));
    window.OnPostReplacement();
  }
  return failed ? 1 : 0;
}
