// Start-up and the main window against the simulated controller under the virtual clock: what
// the Qt window draws and how its controls, keys and boxes behave. What the window decides (the
// start-up check, which button leads where) is the frame's, tested in
// tests/procedures/main_window_frame_test.cpp.
#include "ui/qt/main_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "procedures/messages.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/message_box.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/qt/velmora_app.h"
#include "ui/templates.h"
#include "ui_test_support.h"

namespace quensel::qtui {
namespace {

using testing::ModalDriver;
using testing::Rig;

// The exact sentence the start-up check shows when the bus holds no controller or more than one.
// Tests compare it with the text the driver records.
const QString kNoSingle =
    QStringLiteral("Controller is not connected, or several controllers are connected.");

QPushButton* Button(CVelmoraDlg& window, int id) { return window.controls().As<QPushButton>(id); }

// Gives each start-up test a fresh rig. Here InitInstance builds the window itself; the fixture
// does not.
class StartUpTest : public ::testing::Test {
 protected:
  Rig rig;
};

// Runs once with an empty bus and once with two controllers attached. Either case must end
// start-up with exactly one warning box and a result of 0.
TEST_F(StartUpTest, NoControllerOrTwoTellTheOperatorAndEndBeforeTheWindowIsUsed) {
  for (int controllers : {0, 2}) {
    SCOPED_TRACE(controllers);
    // A local rig for each pass, so controllers attached in the first pass do not carry into the
    // second.
    Rig local;
    // Gives each attached controller its own second argument, 3 and then 4.
    for (int i = 0; i < controllers; ++i) local.bus.Attach({}, 3 + i);
    ModalDriver driver;
    // Queues an OK answer for the single box expected. The driver records every box it answers.
    driver.Answer(QMessageBox::Ok);
    CVelmoraApp app;
    sim::MemoryFileStore files;
    // A result of 0 here means the check ended start-up without the main window ever running.
    EXPECT_EQ(app.InitInstance({local.clock, local.bus, local.bus, files, DiagnosticLog::Discard(),
                                CodePage::Utf8(), local.wallClock}),
              0);
    ASSERT_EQ(driver.boxes().size(), 1u);
    EXPECT_EQ(driver.boxes()[0].text, kNoSingle);
    EXPECT_EQ(driver.boxes()[0].caption, ApplicationTitle());
    EXPECT_EQ(driver.boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(driver.boxes()[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    // No owner, because the box appears before any window exists.
    EXPECT_EQ(driver.boxes()[0].owner, nullptr);
  }
}

TEST_F(StartUpTest, WithOneControllerTheMainWindowRunsUntilClosed) {
  rig.bus.Attach();
  ModalDriver driver;
  bool shown = false;
  // The handler runs when the driver meets the main window. Clicking Cancel there ends the window,
  // so InitInstance can return.
  driver.On<CVelmoraDlg>(
      [&](CVelmoraDlg& window) {
        // Recorded now rather than checked afterwards, because the window is hidden once Cancel is
        // clicked.
        shown = window.isVisible();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Quensel"));
        EXPECT_FALSE(window.windowIcon().isNull());
        window.controls().As<QPushButton>(ui::kIdCancel)->click();
      },
      "the main window");
  CVelmoraApp app;
  EXPECT_EQ(app.InitInstance({rig.clock, rig.bus, rig.bus, rig.files, DiagnosticLog::Discard(),
                              CodePage::Utf8(), rig.wallClock}),
            0);
  EXPECT_TRUE(shown);
  // With exactly one controller, start-up shows no message box at all.
  EXPECT_TRUE(driver.boxes().empty());
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Each test starts from a main window that is initialised, shown and exposed, with one
  // controller attached.
  void SetUp() override {
    rig.bus.Attach();
    window = rig.MainWindow();
    // OnInitDialog must succeed before the window is shown, as it does when the application
    // starts.
    ASSERT_TRUE(window->OnInitDialog());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Counts controller transactions after initialisation, so a test can prove that a key press
    // caused no bus traffic.
    transactionsAtStart = rig.bus.controller().requestCount();
  }

  Rig rig;
  std::unique_ptr<CVelmoraDlg> window;
  int transactionsAtStart = 0;
};

// Return, Enter and Escape go to the window, to the default OK button and to Diagnosis. None of
// these keys may close the window or start anything.
TEST_F(MainWindowTest, EnterAndEscapeDoNothingOkCancelAndCloseEndIt) {
  for (QWidget* target :
       {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(Button(*window, ui::kIdOk)),
        static_cast<QWidget*>(Button(*window, ui::kIdDiagnosis))}) {
    target->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
      QTest::keyClick(target, key);
  }
  EXPECT_TRUE(window->isVisible());
  // The request count is unchanged, so no ignored key started any controller traffic.
  EXPECT_EQ(rig.bus.controller().requestCount(), transactionsAtStart);

  // Space presses the focused button.
  Button(*window, ui::kIdOk)->setFocus();
  // Space clicks the focused button, which Enter does not.
  QTest::keyClick(Button(*window, ui::kIdOk), Qt::Key_Space);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Accepted);

  // Shown again, so that the same window can be closed by each of the other routes.
  window->show();
  Button(*window, ui::kIdCancel)->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Rejected);

  window->show();
  // Close in the window menu gives Rejected, just as Cancel does.
  window->windowMenu()->closeAction()->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_F(MainWindowTest, CloseCommandClosesAnOpenPort) {
  // Discover and then Open on the discovered port number put the link in the open state that
  // closing must undo.
  ASSERT_TRUE(window->link().Discover());
  ASSERT_TRUE(window->link().Open(window->link().portNumber()));
  // After close(), neither the link nor the simulated bus may report an open port.
  window->close();
  EXPECT_FALSE(window->link().IsOpen());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST_F(MainWindowTest, WindowMenuAboutShowsTheAboutBoxWhichClosesEveryWay) {
  ASSERT_NE(window->windowMenu()->aboutAction(), nullptr);
  EXPECT_EQ(window->windowMenu()->aboutAction()->text(), QStringLiteral("About Velmora(&A)..."));

  // Every way an About box can be closed: its OK button, Return, Escape, close(), and Close in its
  // own window menu. Unlike in the main window, Return and Escape do close this box.
  const std::function<void(CAboutDlg&)> closers[] = {
      [](CAboutDlg& about) { about.controls().As<QPushButton>(ui::kIdOk)->click(); },
      [](CAboutDlg& about) { QTest::keyClick(&about, Qt::Key_Return); },
      [](CAboutDlg& about) { QTest::keyClick(&about, Qt::Key_Escape); },
      [](CAboutDlg& about) { about.close(); },
      [](CAboutDlg& about) { about.windowMenu().closeAction()->trigger(); },
  };
  // A fresh driver for each pass, so the boxes and handler of one closer do not carry into the
  // next.
  for (const auto& closeIt : closers) {
    ModalDriver driver;
    QStringList texts;
    bool hasIcon = false;
    driver.On<CAboutDlg>(
        [&](CAboutDlg& about) {
          EXPECT_EQ(about.windowTitle(), QStringLiteral("Quensel"));
          for (const auto& built : about.controls().inOrder()) {
            auto* label = qobject_cast<QLabel*>(built.widget);
            if (label == nullptr) continue;
            // A label with a pixmap is the icon. The other labels contribute their text, in
            // template order.
            if (label->pixmap().isNull()) {
              texts << label->text();
            } else {
              hasIcon = true;
            }
          }
          closeIt(about);
        },
        "the About box");
    window->windowMenu()->aboutAction()->trigger();
    // Confirms that the driver met the About box and ran the handler.
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Quensel"),
                                  QStringLiteral("Copyright (C) 2026 ZLK Corp."),
                                  QStringLiteral("Version 1.0.0")}));
    // Closing the About box, by any route, leaves the main window open behind it.
    EXPECT_TRUE(window->isVisible());
  }
}

// Diagnosis first asks with an OK/Cancel warning owned by the main window. After OK, it shows its
// verdict in a second box.
TEST_F(MainWindowTest, DiagnosisAsksThenGivesTheVerdict) {
  ModalDriver driver;
  // Two answers are queued: OK to go on past the question, and OK to dismiss the verdict.
  driver.Answer(QMessageBox::Ok).Answer(QMessageBox::Ok);
  Button(*window, ui::kIdDiagnosis)->click();
  ASSERT_EQ(driver.boxes().size(), 2u);
  EXPECT_EQ(driver.boxes()[0].text,
            QStringLiteral("This operation diagnoses the actuator state.\nMake sure that "
                           "the actuator is connected to the controller."));
  EXPECT_EQ(driver.boxes()[0].buttons,
            (QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Cancel}));
  EXPECT_EQ(driver.boxes()[0].icon, QMessageBox::Warning);
  EXPECT_EQ(driver.boxes()[0].owner, window.get());
  EXPECT_EQ(driver.boxes()[1].text, QStringLiteral("Motor unit of this actuator can be replaced."));
  EXPECT_EQ(driver.boxes()[1].icon, QMessageBox::Warning);
}

TEST_F(MainWindowTest, DiagnosisOfABrokenBlockShowsTheErrorIcon) {
  // Adds one to this register of the simulated controller. The diagnosis then ends with the error
  // verdict checked below.
  rig.bus.controller().SetRegister(
      0x282F, static_cast<std::uint16_t>(rig.bus.controller().Register(0x282F) + 1));
  ModalDriver driver;
  driver.Answer(QMessageBox::Ok).Answer(QMessageBox::Ok);
  Button(*window, ui::kIdDiagnosis)->click();
  ASSERT_EQ(driver.boxes().size(), 2u);
  EXPECT_EQ(driver.boxes()[1].text,
            QStringLiteral("Motor unit cannot be replaced by the customer.\nConsider "
                           "purchasing a new actuator or contact your nearest ZLK sales "
                           "office."));
  EXPECT_EQ(driver.boxes()[1].icon, QMessageBox::Critical);
  // After the diagnosis the port is closed again, even when the verdict is an error.
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

}  // namespace
}  // namespace quensel::qtui
