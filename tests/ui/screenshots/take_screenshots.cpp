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
#include <cstdio>
#include <map>
#include <string>

#include "data/data_file.h"
#include "sim/memory_bus.h"
#include "sim/memory_file_store.h"
#include "sim/set_wall_clock.h"
#include "tests/ui/modal_driver.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/gain_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/qt/velmora_app.h"
#include "ui/qt/verify_dialog.h"
#include "ui/templates.h"

namespace {

using namespace quensel;
using namespace quensel::qtui;
using quensel::qtui::testing::ModalDriver;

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

// A message box, saved under `name` unless it is null, then answered.
void ShootBox(ModalDriver& driver, const char* name, QMessageBox::StandardButton answer) {
  driver.Answer(answer, [name](QMessageBox& box) {
    if (name != nullptr) Save(box, name);
  });
}

bool Finished(ProcedureDialog& d) { return d.frame().state() == FrameState::kFinished; }

}  // namespace

// A window that did not come: the pictures after it are missing, so the run fails.
void quensel::qtui::testing::ComplainOfModalWindows(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  failed = true;
}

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
  // The folder the desktop menu starts Quensel in, as a technician sees it.
  sim::MemoryFileStore files("/home/technician/Quensel");
  sim::SetWallClock wallClock;
  const Layers layers{clock,    bus, bus, files, DiagnosticLog::Discard(), CodePage::Utf8(),
                      wallClock};

  // Start-up with no controller attached: its message, then the end.
  {
    ModalDriver driver;
    ShootBox(driver, "message-no-controller", QMessageBox::Ok);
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
    ModalDriver driver;
    ShootBox(driver, "message-diagnosis", QMessageBox::Ok);
    ShootBox(driver, "message-replaceable", QMessageBox::Ok);
    window.OnDiagnosis();
  }

  // Pre-replacement: ready, then finished.
  {
    ModalDriver driver;
    driver.On<CBefore>(
        [](CBefore& d) {
          Save(d, "pre-replacement");
          d.startButton()->click();
        },
        "the pre-replacement dialog");
    driver.When<CBefore>(
        Finished,
        [](CBefore& d) {
          Save(d, "pre-replacement-complete");
          d.okButton()->click();
        },
        "the end of the backup");
    window.OnPreReplacement();
  }

  // Verify against the fresh backup: every register equals the file.
  {
    ModalDriver driver;
    driver.On<CVerifyDlg>(
        [](CVerifyDlg& d) {
          d.controls().As<QPushButton>(ui::kIdVerifyStart)->click();
          Save(d, "verify-backup");
          d.controls().As<QPushButton>(ui::kIdOk)->click();
        },
        "the verify dialog");
    window.OnVerify();
  }

  // The new motor unit: Post-replacement's question, its dialog ready, running at the home
  // warning, and finished.
  bus.Detach(0);
  sim::Scenario spare;
  spare.registers = sim::NewMaintenancePartRegisters();
  bus.Attach(std::move(spare));
  {
    ModalDriver driver;
    ShootBox(driver, "message-replaced-question", QMessageBox::Yes);
    driver.On<CAfter>(
        [](CAfter& d) {
          Save(d, "post-replacement");
          d.startButton()->click();
        },
        "the post-replacement dialog");
    driver.Answer(QMessageBox::Ok, [](QMessageBox& box) {
      auto* dialog = qobject_cast<CAfter*>(box.parentWidget());
      if (dialog != nullptr) {
        dialog->OnTimer();
        Save(*dialog, "post-replacement-running");
      }
      Save(box, "message-home-warning");
    });
    driver.When<CAfter>(
        Finished,
        [](CAfter& d) {
          Save(d, "post-replacement-complete");
          d.okButton()->click();
        },
        "the end of the post-replacement run");
    window.OnPostReplacement();
  }

  // Home position adjustment with the gain entry, including its range message.
  {
    ModalDriver driver;
    driver.On<COrigin>(
        [](COrigin& d) {
          d.inputGains()->setChecked(true);
          Save(d, "home-adjustment");
          d.startButton()->click();
        },
        "the home adjustment dialog");
    driver.On<CGainGet>(
        [](CGainGet& g) {
          g.g1Edit()->setText(QStringLiteral("16"));
          g.g2Edit()->setText(QStringLiteral("3"));
          Save(g, "gain-entry");
          g.controls().As<QPushButton>(ui::kIdOk)->click();
        },
        "the gain dialog");
    ShootBox(driver, "message-gain-range", QMessageBox::Ok);
    driver.On<CGainGet>(
        [](CGainGet& g) {
          g.g1Edit()->setText(QStringLiteral("12"));
          g.controls().As<QPushButton>(ui::kIdOk)->click();
        },
        "the gain dialog again");
    driver.Answer(QMessageBox::Ok);
    driver.When<COrigin>(
        Finished,
        [](COrigin& d) {
          Save(d, "home-adjustment-complete");
          d.okButton()->click();
        },
        "the end of the adjustment");
    window.OnHomeAdjustment();
  }

  // Verify after the replacement, with one register that the unit did not take.
  {
    sim::SimulatedController& unit = bus.controller(bus.ControllerCount() - 1);
    unit.SetRegister(0x2834, static_cast<std::uint16_t>(unit.Register(0x2834) + 1));
    unit.SetRegister(0x284F, static_cast<std::uint16_t>(unit.Register(0x284F) + 1));
    ModalDriver driver;
    driver.On<CVerifyDlg>(
        [](CVerifyDlg& d) {
          d.controls().As<QPushButton>(ui::kIdVerifyStart)->click();
          Save(d, "verify-difference");
          d.controls().As<QPushButton>(ui::kIdOk)->click();
        },
        "the verify dialog");
    window.OnVerify();
  }

  // An error-icon message: a data file from another actuator.
  session.dataFile().Write("ACT1", 0x2802, 1, DataFile::Width::kWord);
  {
    ModalDriver driver;
    driver.Answer(QMessageBox::Yes);
    ShootBox(driver, "message-model-mismatch", QMessageBox::Ok);
    window.OnPostReplacement();
  }
  return failed ? 1 : 0;
}
