// The main window's logic, which both window backends forward to: the start-up check and
// pulse, the buttons and the closing, against the simulated controller under the virtual
// clock. The windows' own tests cover what they draw.
#include "procedures/main_window_frame.h"

#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

// Status word 0x0702 and control word 0x0500 as the pulse reads and writes them.
constexpr const char* kReadStatus = ":010307020001F2";
constexpr const char* kReadControl = ":010305000001F6";
constexpr const char* kWriteControlBit13Set = ":011005000001022004C3";
constexpr const char* kWriteControlBit13Clear = ":011005000001020004E3";

// A main window that records what the frame asks of it.
class RecordingView : public MainWindowView {
 public:
  // Owned messages go to the scripted operator, so the tests script their answers.
  explicit RecordingView(ScriptedOperator& op) : op_(op) {}
  Answer Show(const Message& message) override { return op_.Show(message); }
  // A message shown before the window exists is only recorded and answered OK, which keeps it
  // apart from the operator's list.
  Answer ShowUnowned(const Message& message) override {
    unowned.push_back(message);
    return Answer::kOk;
  }
  // Dialogs are recorded, not run, so a test sees which procedure a button chose without running
  // it.
  void RunProcedureDialog(ProcedureKind kind) override { dialogs.push_back(kind); }
  void RunAboutBox() override { ++aboutBoxes; }
  void RunVerifyDialog() override { ++verifyDialogs; }

  std::vector<Message> unowned;
  std::vector<ProcedureKind> dialogs;
  int aboutBoxes = 0;
  int verifyDialogs = 0;

 private:
  ScriptedOperator& op_;
};

struct FrameRig {
  // The initializer uses bus, files, log and wallClock, all declared above layers, so they are
  // constructed first; the bus itself always runs on virtualClock, even when the layers get
  // another clock.
  explicit FrameRig(Clock& clock)
      : layers{clock, bus, bus, files, log, CodePage::Utf8(), wallClock} {}
  // Without a clock argument the layers use the rig's own virtual clock.
  FrameRig() : FrameRig(virtualClock) {}

  sim::VirtualClock virtualClock;
  sim::MemoryBus bus{virtualClock};
  sim::MemoryFileStore files{kSiteDir};
  RecordingLog log;
  sim::SetWallClock wallClock;
  Layers layers;
  Session session{layers};
  ScriptedOperator op;
  RecordingView view{op};
  MainWindowFrame frame{session, view};
};

TEST(MainWindowFrameStartUp, NoControllerOrTwoTellTheOperatorBeforeTheWindowAndOpenNothing) {
  for (int controllers : {0, 2}) {
    SCOPED_TRACE(controllers);
    FrameRig rig;
    // Controllers are attached at port numbers counting up from 3.
    for (int i = 0; i < controllers; ++i) rig.bus.Attach({}, 3 + i);
    // OnInit returns false, and its message goes through ShowUnowned because the window is not
    // there yet; no port is opened and one line is logged.
    EXPECT_FALSE(rig.frame.OnInit());
    EXPECT_EQ(rig.view.unowned,
              std::vector<Message>{Ok("Controller is not connected, or several controllers are "
                                      "connected.")});
    EXPECT_TRUE(rig.op.shown.empty());
    EXPECT_EQ(rig.bus.OpenCount(), 0);
    EXPECT_EQ(rig.log.lines.size(), 1u);
  }
}

TEST(MainWindowFrameStartUp, StatusBit13IsPulsedOnlyWhenSetAndThePortClosed) {
  struct Case {
    std::uint16_t status;
    std::vector<std::string> requests;
  };
  // 0x2000 has only bit 13 set and 0xDFFF every bit but 13: with it set, the status read is
  // followed by a control read and the set and clear writes; without it only the status read
  // happens.
  for (const Case& c :
       {Case{0x2000, {kReadStatus, kReadControl, kWriteControlBit13Set, kWriteControlBit13Clear}},
        Case{0xDFFF, {kReadStatus}}}) {
    SCOPED_TRACE(c.status);
    FrameRig rig;
    // The control word starts at 0x0004 and must read 0x0004 again after the pulse.
    rig.bus.Attach(WithRegister(0x0500, 0x0004, WithRegister(0x0702, c.status).registers));
    EXPECT_TRUE(rig.frame.OnInit());
    EXPECT_EQ(rig.bus.controller().Requests(), c.requests);
    EXPECT_EQ(rig.bus.controller().Register(0x0500), 0x0004);
    EXPECT_FALSE(rig.bus.AnyPortOpen());
    EXPECT_TRUE(rig.view.unowned.empty());
  }
}

TEST(MainWindowFrameStartUp, APortThatStaysHeldIsRetriedForTenSecondsThenTheWindowOpens) {
  FrameRig rig;
  rig.bus.Attach();
  rig.bus.SetHeldElsewhere(3, true);
  const std::uint64_t start = rig.virtualClock.NowMs();
  EXPECT_TRUE(rig.frame.OnInit());
  const std::uint64_t spent = rig.virtualClock.NowMs() - start;
  // More than kOpenRetryMs passes, but by less than 10 ms, and OnInit still returns true with no
  // request sent.
  EXPECT_GT(spent, MainWindowFrame::kOpenRetryMs);
  EXPECT_LT(spent, MainWindowFrame::kOpenRetryMs + 10);  // retried without pauses, 1 ms a try
  EXPECT_EQ(rig.bus.controller().requestCount(), 0);
  EXPECT_TRUE(rig.view.unowned.empty());
  EXPECT_TRUE(rig.op.shown.empty());
  // The reason reaches the log once, not once per try.
  ASSERT_EQ(rig.log.lines.size(), 1u);
  EXPECT_NE(rig.log.lines[0].find("COM3"), std::string::npos) << rig.log.lines[0];
  EXPECT_NE(rig.log.lines[0].find("held by another program"), std::string::npos)
      << rig.log.lines[0];
}

TEST(MainWindowFrameStartUp, APortThatIsLetGoWithinTheTimeIsOpenedAndPulsed) {
  // The other program lets the port go after 5 s: one of the retries gets it.
  struct ReleasingClock : Clock {
    sim::MemoryBus* bus = nullptr;
    sim::VirtualClock inner;
    std::uint64_t NowMs() override {
      const std::uint64_t now = inner.NowMs();
      if (now >= 5000 && bus != nullptr) bus->SetHeldElsewhere(3, false);
      return now;
    }
    void SleepMs(std::uint64_t ms) override { inner.SleepMs(ms); }
  } clock;
  FrameRig rig(clock);
  // The pointer is set after the rig exists, because the rig owns the bus; until then NowMs
  // releases nothing.
  clock.bus = &rig.bus;
  rig.bus.Attach(WithRegister(0x0702, 0x2000));
  rig.bus.SetHeldElsewhere(3, true);
  EXPECT_TRUE(rig.frame.OnInit());
  EXPECT_EQ(rig.bus.OpenCount(), 1);
  // Four requests is the whole pulse, since the status has bit 13 set.
  EXPECT_EQ(rig.bus.controller().Requests().size(), 4u);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST(MainWindowFrameButtons, EachButtonAndMenuItemReachesItsDialog) {
  FrameRig rig;
  rig.bus.Attach();
  // OnPreReplacement opens the Backup dialog.
  rig.frame.OnPreReplacement();
  rig.frame.OnHomeAdjustment();
  rig.frame.OnAbout();
  rig.frame.OnVerify();
  EXPECT_EQ(rig.view.dialogs,
            (std::vector<ProcedureKind>{ProcedureKind::kBackup, ProcedureKind::kHomeAdjustment}));
  EXPECT_EQ(rig.view.aboutBoxes, 1);
  EXPECT_EQ(rig.view.verifyDialogs, 1);
  EXPECT_EQ(rig.bus.OpenCount(), 0);  // the dialogs open the link themselves
}

TEST(MainWindowFrameButtons, PostReplacementOpensItsDialogOnlyAfterYesAndAPassedPreCheck) {
  struct Case {
    const char* name;
    Answer answer;
    bool withBackup;
    bool dialog;
  };
  for (const Case& c : {Case{"answered No", Answer::kNo, true, false},
                        Case{"no data file", Answer::kYes, false, false},
                        Case{"matching backup", Answer::kYes, true, true}}) {
    SCOPED_TRACE(c.name);
    FrameRig rig;
    // A maintenance-part unit of the backed-up model.
    sim::Scenario unit;
    unit.registers = sim::NewMaintenancePartRegisters();
    rig.bus.Attach(unit);
    if (c.withBackup) rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    // The first answer goes to the Yes/No question and OK to the box that may follow it.
    rig.op.answers = {c.answer, Answer::kOk};
    rig.frame.OnPostReplacement();
    EXPECT_EQ(rig.view.dialogs.size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
      EXPECT_EQ(rig.view.dialogs[0], ProcedureKind::kPostReplacement);
    }
    EXPECT_EQ(rig.op.shown.front().buttons, Buttons::kYesNo);
    // After No the port is never opened.
    if (c.answer == Answer::kNo) {
      EXPECT_EQ(rig.bus.OpenCount(), 0);
    }
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
}

TEST(MainWindowFrameButtons, DiagnosisAsksOnTheMainWindowAndClosesThePort) {
  FrameRig rig;
  rig.bus.Attach();
  rig.frame.OnDiagnosis();
  ASSERT_EQ(rig.op.shown.size(), 2u);
  EXPECT_EQ(rig.op.shown[0].buttons, Buttons::kOkCancel);
  EXPECT_EQ(rig.op.shown[1], Ok(text::kReplaceable));
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// The verdict box by what the check met: blocks that hold, a block read that fails its
// checksum, and a controller that stops answering part-way or from the first read.
TEST(MainWindowFrameButtons, DiagnosisTellsTheVerdictOrThatTheControllerStoppedAnswering) {
  struct Case {
    const char* name;
    sim::Scenario scenario;
    Message told;
  };
  sim::Scenario silentMidway;
  // The controller stops answering from transaction 45, part-way through the check; 0 makes it
  // silent from the first read.
  silentMidway.silentFromTransaction = 45;
  sim::Scenario silentAtOnce;
  silentAtOnce.silentFromTransaction = 0;
  const Case cases[] = {
      {"blocks hold", {}, Ok(text::kReplaceable)},
      {"MOT fails its checksum", WithRegister(0x284F, 0x0001),
       Ok(text::kNotReplaceable, Icon::kError)},
      {"silent in ACT2", silentMidway, Ok(text::kControllerStoppedAnswering, Icon::kError)},
      {"silent from the first read", silentAtOnce,
       Ok(text::kControllerStoppedAnswering, Icon::kError)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRig rig;
    rig.bus.Attach(c.scenario);
    rig.frame.OnDiagnosis();
    EXPECT_EQ(rig.op.shown,
              (std::vector<Message>{
                  Box(text::kDiagnosisConfirm, Buttons::kOkCancel, Icon::kWarning), c.told}));
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
}

TEST(MainWindowFrameClose, ClosingTheWindowClosesAPortLeftOpen) {
  FrameRig rig;
  rig.bus.Attach();
  // The link is opened directly, as a procedure might leave it, so OnClose has an open port to
  // close.
  ASSERT_TRUE(rig.frame.link().DiscoverAndOpen());
  rig.frame.OnClose();
  EXPECT_FALSE(rig.frame.link().IsOpen());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  // A second OnClose with nothing open must not fail.
  rig.frame.OnClose();  // nothing open: nothing to do
}

}  // namespace
}  // namespace quensel::testing
