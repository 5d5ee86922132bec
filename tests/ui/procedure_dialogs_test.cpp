// The three procedure dialogs and the gain dialog: states, transitions, messages, and a
// full run of each procedure through the real windows, against the simulated controller.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "data/register_map.h"
#include "procedures/messages.h"
#include "ui/qt/gain_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/templates.h"
#include "ui_test_support.h"

namespace quensel::qtui {
namespace {

using testing::ModalDriver;
using testing::Rig;

// Passes a text constant through DisplayText, so it compares equal to what the windows show.
QString Q(std::string_view text) { return DisplayText(text); }

// Writes every model register of the old unit into the data file, as a backup would.
void WriteBackup(Rig& rig, const std::map<std::uint16_t, std::uint16_t>& registers) {
  // The 32-bit counter keeps the inclusive loop from wrapping forever if a block ends at the top
  // 16-bit address; registers.at throws when the map lacks an address.
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (std::uint32_t a = block.first; a <= block.last; ++a) {
      const auto address = static_cast<std::uint16_t>(a);
      // A fatal assertion here returns only from this helper, not from the calling test.
      ASSERT_TRUE(
          rig.file.Write(block.section, address, registers.at(address), DataFile::Width::kWord));
    }
  }
}

// The trailing nullptr is reached only for a value outside the three enumerators.
std::unique_ptr<ProcedureDialog> Make(ProcedureKind kind, CVelmoraDlg& owner) {
  switch (kind) {
    case ProcedureKind::kBackup:
      return std::make_unique<CBefore>(owner);
    case ProcedureKind::kPostReplacement:
      return std::make_unique<CAfter>(owner);
    case ProcedureKind::kHomeAdjustment:
      return std::make_unique<COrigin>(owner);
  }
  return nullptr;
}

// What each dialog shows the operator, written out: the windows must show exactly this.
struct Expected {
  const char* className;
  const char* caption;
  const char* startCaption;
  const char* busyMessage;
  // Maximum of the progress bar while a run is active, checked at the first message box of a run.
  int rangeMax;
  int endPosition;
  // Only the home-adjustment dialog has the gain checkbox; tests cast to COrigin only when this is
  // set.
  bool hasGainEntry;
};
const Expected& ExpectedOf(ProcedureKind kind) {
  static const Expected kBefore{"CBefore",
                                "Pre-replacement procedure",
                                "Begin backup",
                                "Backup is in progress.\r\nPlease wait.",
                                112,
                                112,
                                false};
  static const Expected kAfter{"CAfter", "Post-replacement procedure",
                               "Begin",  "Operation is in progress.\r\nPlease wait.",
                               181,      182,
                               false};
  static const Expected kOrigin{"COrigin",
                                "Home position adjustment",
                                "Begin adjustment",
                                "Operation is in progress.\r\nPlease wait.",
                                113,
                                152,
                                true};
  // Any kind other than backup or post-replacement gets the home-adjustment values.
  return kind == ProcedureKind::kBackup            ? kBefore
         : kind == ProcedureKind::kPostReplacement ? kAfter
                                                   : kOrigin;
}

class ProcedureDialogTest : public ::testing::TestWithParam<ProcedureKind> {
 protected:
  // A bench on which each procedure can run to its end: the post-replacement one needs the
  // new maintenance-part unit and the old unit's backup.
  void Attach(sim::Scenario scenario = {}) {
    // An empty register set means the default for this procedure; a caller's own register set is
    // kept as given.
    if (scenario.registers.empty()) {
      scenario.registers = GetParam() == ProcedureKind::kPostReplacement
                               ? sim::NewMaintenancePartRegisters()
                               : sim::DefaultRegisters();
    }
    // The backup always comes from the default registers, so the post-replacement run has data to
    // restore whatever unit is attached.
    if (GetParam() == ProcedureKind::kPostReplacement) WriteBackup(rig, sim::DefaultRegisters());
    rig.bus.Attach(std::move(scenario));
  }
  void Open() {
    dialog.reset();  // before its owner, which would take it along
    // Each Open makes a fresh owner, so a test that opens twice replaces both the dialog and its
    // main window.
    owner = rig.MainWindow();
    dialog = Make(GetParam(), *owner);
    // OnInitDialog runs before show, so the dialog is already in its initial state when it is
    // exposed.
    dialog->OnInitDialog();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  const Expected& values() const { return ExpectedOf(GetParam()); }
  QString StartCaption() const { return dialog->startButton()->text(); }
  // Idle and untouched: the start caption must still be the initial one, not the Complete or Fail
  // shown after a run.
  bool Ready() const {
    return !dialog->frame().busy() && dialog->startButton()->isEnabled() &&
           dialog->okButton()->isEnabled() && StartCaption() == Q(values().startCaption);
  }

  Rig rig;
  std::unique_ptr<CVelmoraDlg> owner;
  std::unique_ptr<ProcedureDialog> dialog;
};

TEST_P(ProcedureDialogTest, OpensReadyWithAnEmptyBarAndA100MsTimer) {
  Attach();
  Open();
  EXPECT_EQ(dialog->windowTitle(), Q(values().caption));
  EXPECT_TRUE(Ready());
  EXPECT_EQ(dialog->progressBar()->minimum(), 0);
  EXPECT_EQ(dialog->progressBar()->maximum(), 100);
  EXPECT_EQ(dialog->progressBar()->value(), 0);
  EXPECT_TRUE(dialog->timer().isActive());
  EXPECT_EQ(dialog->timer().interval(), 100);
  // A tick while idle must leave the bar at 0.
  dialog->OnTimer();
  EXPECT_EQ(dialog->progressBar()->value(), 0);
  if (values().hasGainEntry) {
    auto& origin = static_cast<COrigin&>(*dialog);
    EXPECT_FALSE(origin.inputGains()->isChecked());
    EXPECT_TRUE(origin.inputGains()->isEnabled());
  }

  // Enter and Escape neither start nor close; Close does.
  for (QWidget* target :
       {static_cast<QWidget*>(dialog.get()), static_cast<QWidget*>(dialog->okButton()),
        static_cast<QWidget*>(dialog->startButton())}) {
    target->setFocus();
    // Each of the three keys goes to each of the three widgets, nine presses in all.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
      QTest::keyClick(target, key);
  }
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(Ready());
  // No port was opened, so none of the presses started a procedure.
  EXPECT_EQ(rig.bus.OpenCount(), 0);
  dialog->windowMenu().closeAction()->trigger();
  EXPECT_FALSE(dialog->isVisible());
}

TEST_P(ProcedureDialogTest, NoControllerTellsAndStaysReadyForAnotherTry) {
  // Open without Attach leaves the bus with no controller, so every start ends in one warning.
  // There are two Answer steps for the two clicks.
  Open();
  ModalDriver driver;
  driver.Answer(QMessageBox::Ok).Answer(QMessageBox::Ok);
  // Each click returns only after its box has been answered, because the box runs a nested modal
  // loop that the driver's timer drives.
  dialog->startButton()->click();
  dialog->startButton()->click();
  EXPECT_EQ(driver.texts(), (std::vector<QString>{Q(text::kControllerNotConnected),
                                                  Q(text::kControllerNotConnected)}));
  EXPECT_EQ(driver.boxes()[0].icon, QMessageBox::Warning);
  // The warning is owned by the procedure dialog, not the main window.
  EXPECT_EQ(driver.boxes()[0].owner, dialog.get());
  EXPECT_TRUE(Ready());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST_P(ProcedureDialogTest, NoMotorUnitTellsClosesThePortAndStaysReady) {
  for (std::uint16_t code : {std::uint16_t{0x3200}, std::uint16_t{0x320F}}) {
    // Each pass attaches its own unit with the condition register set to the code under test.
    Attach(quensel::testing::WithRegister(0x0720, code));
    Open();
    ModalDriver driver;
    driver.Answer(QMessageBox::Ok);
    dialog->startButton()->click();
    EXPECT_EQ(driver.texts(), std::vector<QString>{Q(text::kNoMotorUnit)});
    EXPECT_EQ(driver.boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(Ready());
    EXPECT_FALSE(rig.bus.AnyPortOpen());
    // The controller is removed so that the next pass attaches only its own.
    rig.bus.Detach(0);
  }
}

// A run held at the worker's first message box: the dialog is busy, and everything that
// could disturb it is refused.
TEST_P(ProcedureDialogTest, WhileRunningStartAndCloseAreRefusedAndTheBarFollowsTheCounter) {
  // The backup's only box is its refusal of a unit with a broken block; the other two
  // procedures stop at the home warning.
  sim::Scenario scenario;
  // The other two kinds run on default registers.
  if (GetParam() == ProcedureKind::kBackup) scenario = quensel::testing::WithRegister(0x284F, 0);
  Attach(std::move(scenario));
  Open();

  // -1 means the callback never ran; the later checks expect 0 or more.
  int counterSeen = -1;
  ModalDriver driver;
  // This callback runs while the worker's box is up, so the run is held at that point.
  driver.Answer(QMessageBox::Ok, [&](QMessageBox&) {
    EXPECT_TRUE(dialog->frame().busy());
    EXPECT_FALSE(dialog->startButton()->isEnabled());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    if (values().hasGainEntry) {
      EXPECT_FALSE(static_cast<COrigin&>(*dialog).inputGains()->isEnabled());
    }
    EXPECT_EQ(dialog->progressBar()->maximum(), values().rangeMax);

    // The timer copies the counter.
    counterSeen = dialog->frame().ProgressCounter();
    dialog->OnTimer();
    // The bar shows the counter clamped to the range. For example, a counter of 120 on the backup,
    // whose maximum is 112, gives 112.
    EXPECT_EQ(dialog->progressBar()->value(), std::min(counterSeen, values().rangeMax));

    // Close box, window menu, Alt+F4, Escape, Enter: the dialog stays.
    dialog->close();
    dialog->windowMenu().closeAction()->trigger();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    // reject is also called directly, the path Escape would take.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());

    // A start: the busy message is its only effect.
    const int transactions = rig.bus.controller().requestCount();
    // The handler is called directly because clicking a disabled button does nothing in Qt.
    dialog->OnStartClicked();
    EXPECT_TRUE(dialog->frame().busy());
    EXPECT_EQ(dialog->frame().ProgressCounter(), counterSeen);
    EXPECT_EQ(rig.bus.controller().requestCount(), transactions);
    EXPECT_FALSE(dialog->startButton()->isEnabled());
  });
  // The busy box opens inside the first box's callback. It is answered because Poll reschedules
  // itself before acting.
  driver.Answer(QMessageBox::Ok);  // the busy message
  dialog->startButton()->click();
  // Both conditions are needed: the worker has ended, and every queued box has been seen.
  ASSERT_TRUE(testing::WaitUntil([&] { return !dialog->frame().busy() && driver.Done(); }));

  ASSERT_EQ(driver.boxes().size(), 2u);
  // Index 1, because Answer records a box before running its callback, so the worker's box is 0
  // and the busy box raised inside its callback is 1.
  EXPECT_EQ(driver.boxes()[1].text, Q(values().busyMessage));
  EXPECT_EQ(driver.boxes()[1].icon, QMessageBox::Warning);
  EXPECT_EQ(driver.boxes()[1].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_EQ(driver.boxes()[0].owner, dialog.get());
  // The backup stops before its first counted step; the others have counted their way
  // to the home warning.
  if (GetParam() == ProcedureKind::kBackup) {
    EXPECT_EQ(counterSeen, 0);
  } else {
    EXPECT_GT(counterSeen, 0);
  }

  // Finished: the caption tells, the start stays disabled, OK is back, the bar is full.
  EXPECT_EQ(StartCaption(),
            GetParam() == ProcedureKind::kBackup ? Q(text::kFail) : Q(text::kComplete));
  EXPECT_FALSE(dialog->startButton()->isEnabled());
  EXPECT_TRUE(dialog->okButton()->isEnabled());
  // The bar ends full whether the run completed or failed.
  EXPECT_EQ(dialog->progressBar()->value(), dialog->progressBar()->maximum());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  dialog->OnTimer();  // not busy: the end position stays
  EXPECT_EQ(dialog->progressBar()->value(), dialog->progressBar()->maximum());
  if (values().hasGainEntry) {
    EXPECT_FALSE(static_cast<COrigin&>(*dialog).inputGains()->isEnabled());
  }

  // Once finished, OK closes the dialog as accepted.
  dialog->okButton()->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// A condition code that cannot be read lets the start go on.
TEST_P(ProcedureDialogTest, AnUnreadableConditionCodeDoesNotStopTheStart) {
  sim::Scenario scenario;
  // The simulated controller raises an exception when the condition-code register is read.
  scenario.exceptionAtRegister = regs::kConditionCode;
  Attach(std::move(scenario));
  Open();
  ModalDriver driver;
  // The backup has no home warning, so nothing is queued for it.
  if (GetParam() != ProcedureKind::kBackup) driver.Answer(QMessageBox::Ok);  // the home warning
  dialog->startButton()->click();
  // Waits on the frame state, since the run continues on the worker after the click returns.
  ASSERT_TRUE(testing::WaitUntil([&] { return dialog->frame().state() == FrameState::kFinished; }));
  EXPECT_EQ(StartCaption(), Q(text::kComplete));
}

INSTANTIATE_TEST_SUITE_P(AllDialogs, ProcedureDialogTest,
                         ::testing::Values(ProcedureKind::kBackup, ProcedureKind::kPostReplacement,
                                           ProcedureKind::kHomeAdjustment),
                         [](const auto& test) {
                           // Test names end in the dialog's class name, for example
                           // AllDialogs/ProcedureDialogTest.OpensReadyWithAnEmptyBarAndA100MsTimer/CBefore.
                           return std::string(ExpectedOf(test.param).className);
                         });

// The gain dialog on its own: what its OK handler takes and what it refuses.
class GainDialogTest : public ::testing::Test {
 protected:
  // Parent of each gain dialog, so a refusal box's owner can be checked against the gain dialog
  // itself.
  QDialog parent;
};

TEST_F(GainDialogTest, AcceptsZeroToFifteenAsTheDataFileConvertsAndRefusesTheRest) {
  struct Case {
    const char* g1;
    const char* g2;
    std::optional<Gains> gains;
  };
  // Per this table, empty boxes read 0. A leading space or plus sign is accepted, trailing text
  // after the digits is ignored, and text with no digits reads 0. A fraction is truncated, so 15.9
  // gives 15. Anything above 15 or below 0 is refused.
  const Case cases[] = {
      {"", "", Gains{0, 0}},        {"15", "0", Gains{15, 0}},   {" 7", "+7", Gains{7, 7}},
      {"7abc", "abc", Gains{7, 0}}, {"15.9", "0", Gains{15, 0}}, {"16", "0", std::nullopt},
      {"0", "-1", std::nullopt},
  };
  for (const Case& c : cases) {
    // Failures inside the loop are labelled with the two entries of the case.
    SCOPED_TRACE(::testing::Message() << '"' << c.g1 << "\" \"" << c.g2 << '"');
    // A fresh dialog per case, so one case's refusal does not affect the next.
    CGainGet gain(&parent);
    gain.show();
    ModalDriver driver;
    // Only a refused case raises a box, and the driver's destructor complains if a queued box
    // never came.
    if (!c.gains) driver.Answer(QMessageBox::Ok);
    gain.g1Edit()->setText(QString::fromUtf8(c.g1));
    gain.g2Edit()->setText(QString::fromUtf8(c.g2));
    gain.g1Edit()->setFocus();
    QTest::keyClick(gain.g1Edit(), Qt::Key_Return);  // Enter is OK here
    // A refusal leaves no accepted gains.
    EXPECT_EQ(gain.acceptedGains(), c.gains);
    if (c.gains) {
      EXPECT_FALSE(gain.isVisible());
      EXPECT_EQ(gain.result(), QDialog::Accepted);
    } else {
      EXPECT_TRUE(gain.isVisible());
      // A refused entry keeps what was typed, so the operator can correct it.
      EXPECT_EQ(gain.g1Edit()->text(), QString::fromUtf8(c.g1));
      EXPECT_EQ(gain.g2Edit()->text(), QString::fromUtf8(c.g2));
      ASSERT_EQ(driver.boxes().size(), 1u);
      EXPECT_EQ(driver.boxes()[0].text,
                QStringLiteral("Input value is out of range.\nInput range: 0 to 15"));
      EXPECT_EQ(driver.boxes()[0].icon, QMessageBox::Warning);
      // The range warning is owned by the gain dialog, not by its parent.
      EXPECT_EQ(driver.boxes()[0].owner, &gain);
    }
  }
}

TEST_F(GainDialogTest, EscapeAndCancelAbandonTheEntry) {
  // Both ways of abandoning are run, each on a new dialog.
  for (bool escape : {true, false}) {
    CGainGet gain(&parent);
    gain.show();
    gain.g1Edit()->setText(QStringLiteral("3"));
    if (escape) {
      QTest::keyClick(gain.g1Edit(), Qt::Key_Escape);
    } else {
      gain.controls().As<QPushButton>(ui::kIdCancel)->click();
    }
    EXPECT_FALSE(gain.isVisible());
    EXPECT_EQ(gain.result(), QDialog::Rejected);
    EXPECT_EQ(gain.acceptedGains(), std::nullopt);
  }
}

class GainEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.bus.Attach();
    owner = rig.MainWindow();
    origin = std::make_unique<COrigin>(*owner);
    origin->OnInitDialog();
    origin->show();
    // Checking the box makes the start ask for gains first.
    origin->inputGains()->setChecked(true);
  }
  Rig rig;
  std::unique_ptr<CVelmoraDlg> owner;
  std::unique_ptr<COrigin> origin;
};

TEST_F(GainEntryTest, CancelledEntryRestoresTheDialogWithNoPortOpenAndAsksAgainWithEmptyBoxes) {
  // Four ways to abandon the gain dialog: Cancel, Escape in the second box, the close box, and the
  // window menu.
  const std::function<void(CGainGet&)> abandons[] = {
      [](CGainGet& gain) { gain.controls().As<QPushButton>(ui::kIdCancel)->click(); },
      [](CGainGet& gain) { QTest::keyClick(gain.g2Edit(), Qt::Key_Escape); },
      [](CGainGet& gain) { gain.close(); },
      [](CGainGet& gain) { gain.windowMenu().closeAction()->trigger(); },
  };
  for (const auto& abandon : abandons) {
    ModalDriver driver;
    bool emptyBoxes = false;
    bool disabledMeanwhile = false;
    // The callback looks at the origin dialog while the gain dialog is modal. By then the port is
    // open and the dialog's controls are disabled.
    driver.On<CGainGet>(
        [&](CGainGet& gain) {
          emptyBoxes = gain.g1Edit()->text().isEmpty() && gain.g2Edit()->text().isEmpty();
          disabledMeanwhile = !origin->startButton()->isEnabled() &&
                              !origin->okButton()->isEnabled() &&
                              !origin->inputGains()->isEnabled() && rig.bus.AnyPortOpen();
          // Values typed before abandoning must not survive into gains().
          gain.g1Edit()->setText(QStringLiteral("5"));
          gain.g2Edit()->setText(QStringLiteral("6"));
          abandon(gain);
        },
        "the gain dialog");
    origin->startButton()->click();
    // The click returned only after the gain dialog's loop ended, so the step has already run.
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(emptyBoxes);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(origin->startButton()->isEnabled());
    EXPECT_TRUE(origin->okButton()->isEnabled());
    EXPECT_TRUE(origin->inputGains()->isEnabled());
    EXPECT_TRUE(origin->inputGains()->isChecked());
    EXPECT_FALSE(origin->frame().busy());
    // An abandoned entry leaves the gains at 0 and 0, not the typed 5 and 6.
    EXPECT_EQ(origin->gains(), (Gains{0, 0}));
    EXPECT_FALSE(rig.bus.AnyPortOpen());
    // Besides the bus, the main window's own link must be closed.
    EXPECT_FALSE(owner->link().IsOpen());
  }
}

// Request lines of the MOT_PARAMETER override for the G1 gain (0x5080) and the G2 gain
// (0x5082), as the controller receives them.
std::vector<std::string> GainWrites(sim::SimulatedController& controller) {
  std::vector<std::string> writes;
  for (const std::string& line : controller.Requests()) {
    // rfind from position 0 is a starts-with test. Matching lines are kept in the order the
    // controller received them.
    if (line.rfind(":0110508000020", 0) == 0 || line.rfind(":0110508200020", 0) == 0)
      writes.push_back(line);
  }
  return writes;
}

TEST_F(GainEntryTest, ConfirmedGainsReachTheOverrideAndAClearedBoxRunsWithZero) {
  ModalDriver driver;
  driver.On<CGainGet>(
      [](CGainGet& gain) {
        gain.g1Edit()->setText(QStringLiteral("15"));
        gain.g2Edit()->setText(QStringLiteral("0"));
        gain.controls().As<QPushButton>(ui::kIdOk)->click();
      },
      "the gain dialog");
  driver.Answer(QMessageBox::Ok);  // the home warning
  origin->startButton()->click();
  // The gains are set by the time the click returns, before the worker finishes.
  EXPECT_EQ(origin->gains(), (Gains{15, 0}));
  ASSERT_TRUE(testing::WaitUntil([&] { return origin->frame().state() == FrameState::kFinished; }));
  EXPECT_EQ(origin->startButton()->text(), Q(text::kComplete));
  const std::vector<std::string> writes = GainWrites(rig.bus.controller());
  // The first two matching lines belong to this run.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], ":011050800002040000000F0A");
  EXPECT_EQ(writes[1], ":011050820002040000000017");

  // A fresh dialog with the box left clear: no gain dialog, gains 0 and 0.
  COrigin again(*owner);
  again.OnInitDialog();
  again.show();
  ModalDriver second;
  second.Answer(QMessageBox::Ok);  // the home warning
  again.startButton()->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return again.frame().state() == FrameState::kFinished; }));
  EXPECT_EQ(again.gains(), (Gains{0, 0}));
  const std::vector<std::string> all = GainWrites(rig.bus.controller());
  // The second run's lines are appended after the first run's, so they start at index
  // writes.size().
  ASSERT_GE(all.size(), writes.size() + 2);
  EXPECT_EQ(all[writes.size()], ":011050800002040000000019");
  EXPECT_EQ(all[writes.size() + 1], ":011050820002040000000017");
}

// One full run of every procedure, from the main window's buttons, as an operator would.
TEST(FullRunTest, EveryProcedureThroughTheRealWindows) {
  Rig rig;
  rig.bus.Attach();
  auto window = rig.MainWindow();
  ASSERT_TRUE(window->OnInitDialog());
  window->show();
  // Finds a main-window button by its control id.
  auto button = [&](int id) { return window->controls().As<QPushButton>(id); };

  // A procedure dialog: Begin, then, once it has finished, its caption and bar; then OK.
  auto runDialog = [](ModalDriver& driver, auto* type, QString& caption, bool& fullBar,
                      bool answerWarning) {
    using Dialog = std::remove_pointer_t<decltype(type)>;
    // Steps are queued in order: click Begin, optionally answer the home warning, then wait until
    // finished to record the caption and bar before pressing OK. The pointer argument only selects
    // the dialog type; a null of that type is passed.
    driver.On<Dialog>([](Dialog& d) { d.startButton()->click(); }, "the procedure dialog");
    if (answerWarning) driver.Answer(QMessageBox::Ok);
    driver.When<Dialog>([](Dialog& d) { return d.frame().state() == FrameState::kFinished; },
                        [&caption, &fullBar](Dialog& d) {
                          caption = d.startButton()->text();
                          fullBar = d.progressBar()->value() == d.progressBar()->maximum();
                          d.okButton()->click();
                        },
                        "the end of the run");
  };

  // Diagnosis.
  {
    ModalDriver driver;
    // Diagnosis raises two boxes; the check uses the last one.
    driver.Answer(QMessageBox::Ok).Answer(QMessageBox::Ok);
    button(ui::kIdDiagnosis)->click();
    EXPECT_EQ(driver.texts().back(), Q(text::kReplaceable));
  }
  // Pre-replacement: the backup of the old unit.
  {
    ModalDriver driver;
    QString caption;
    bool full = false;
    // The backup has no home warning.
    runDialog(driver, static_cast<CBefore*>(nullptr), caption, full, false);
    button(ui::kIdPreReplacement)->click();
    EXPECT_EQ(caption, Q(text::kComplete));
    EXPECT_TRUE(full);
    // The backup raised no message box at all.
    EXPECT_TRUE(driver.boxes().empty());
    // The data file holds each register as its decimal string, as std::to_string writes it.
    EXPECT_EQ(rig.file.Read("ACT1", 0x2802), std::to_string(rig.bus.controller().Register(0x2802)));
    EXPECT_EQ(rig.file.Read("MOT", 0x284F), std::to_string(rig.bus.controller().Register(0x284F)));
  }
  // Read from the old unit before the exchange, to check that the post-replacement run restores
  // them.
  const std::uint16_t oldTravel = rig.bus.controller().Register(0x2810);
  const std::uint16_t old2800 = rig.bus.controller().Register(0x2800);

  // The motor unit is exchanged for a maintenance part.
  rig.bus.Detach(0);
  sim::Scenario spare;
  spare.registers = sim::NewMaintenancePartRegisters();
  rig.bus.Attach(std::move(spare));
  // After detaching 0 and attaching the spare, the new unit is reached at index 1.
  sim::SimulatedController& fresh = rig.bus.controller(1);

  // Post-replacement: the question, the pre-check, the model write and the adjustment.
  {
    ModalDriver driver;
    // Queued first, because the replacement question comes before the procedure dialog opens.
    driver.Answer(QMessageBox::Yes);
    QString caption;
    bool full = false;
    runDialog(driver, static_cast<CAfter*>(nullptr), caption, full, true);
    button(ui::kIdPostReplacement)->click();
    EXPECT_EQ(caption, Q(text::kComplete));
    EXPECT_TRUE(full);
    // Only the question and the home warning appear; the dialog steps record no texts.
    EXPECT_EQ(driver.texts(),
              (std::vector<QString>{Q(text::kReplacedQuestion), Q(text::kHomeWarning)}));
    EXPECT_EQ(fresh.Register(0x2810), oldTravel);
    EXPECT_EQ(fresh.Register(0x2800), old2800);
    EXPECT_EQ(fresh.Register(0x2826), 0);
    // The post-replacement run restarted the new unit at least twice.
    EXPECT_GE(fresh.restarts(), 2);
  }
  // Home position adjustment, gains left out.
  {
    ModalDriver driver;
    QString caption;
    bool full = false;
    // The gain box is left unchecked, so no gain dialog appears.
    runDialog(driver, static_cast<COrigin*>(nullptr), caption, full, true);
    button(ui::kIdHomeAdjustment)->click();
    EXPECT_EQ(caption, Q(text::kComplete));
    EXPECT_TRUE(full);
  }
  // After all three runs, no port is left open and the main window is still shown.
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace quensel::qtui
