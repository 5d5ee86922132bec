// The procedure-dialog frame: start handler, busy flag, progress display, close refusal,
// gain entry and the end of a run, with the test's thread as the user-interface thread.
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

TEST(Frame, ReadyBeforeTheFirstRun) {
  Rig rig;
  rig.Attach();
  Dialog dialog(rig, ProcedureKind::kBackup);
  EXPECT_EQ(dialog.frame.state(), FrameState::kReady);
  EXPECT_EQ(dialog.view.rangeLow, 0);
  EXPECT_EQ(dialog.view.rangeHigh, 100);
  EXPECT_EQ(dialog.view.position, 0);
  EXPECT_TRUE(dialog.frame.MayClose());
  dialog.frame.OnTimerTick();  // not busy: the bar is left alone
  EXPECT_EQ(dialog.view.position, 0);
  EXPECT_EQ(rig.bus.OpenCount(), 0);
}

// While the worker waits for the operator to close the warning box, the run is in its
// running state: a second start only shows the busy message, Close is refused, and the
// timer copies the counter into the bar.
TEST(Frame, WhileRunningStartOnlySaysBusyAndCloseIsRefused) {
  for (const auto kind : {ProcedureKind::kPostReplacement, ProcedureKind::kHomeAdjustment}) {
    Rig rig;
    sim::Scenario s;
    if (kind == ProcedureKind::kPostReplacement) {
      s.registers = sim::NewMaintenancePartRegisters();
      rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    }
    rig.Attach(s);
    Dialog dialog(rig, kind);
    bool checked = false;
    rig.op.onShow = [&](const Message& m) {
      if (m.text != text::kHomeWarning) return;
      checked = true;
      EXPECT_TRUE(dialog.frame.busy());
      EXPECT_EQ(dialog.frame.state(), FrameState::kRunning);
      EXPECT_FALSE(dialog.frame.MayClose());
      EXPECT_FALSE(dialog.view.startEnabled);
      EXPECT_FALSE(dialog.view.okEnabled);
      EXPECT_EQ(dialog.view.rangeHigh, dialog.frame.values().rangeMax);
      const int opensBefore = rig.bus.OpenCount();
      const auto requestsBefore = rig.controller->requestCount();
      dialog.frame.OnStart();
      EXPECT_EQ(rig.op.shown.back(), Ok(dialog.frame.values().busyMessage));
      EXPECT_EQ(rig.bus.OpenCount(), opensBefore);
      EXPECT_EQ(rig.controller->requestCount(), requestsBefore);
      dialog.frame.OnTimerTick();
      EXPECT_EQ(dialog.view.position, dialog.frame.ProgressCounter());
      EXPECT_GT(dialog.view.position, 0);
    };
    dialog.StartAndFinish();
    EXPECT_TRUE(checked);
    EXPECT_EQ(rig.op.shown.size(), 2u);
    EXPECT_EQ(dialog.view.startCaption, "Complete!");
    EXPECT_TRUE(dialog.frame.MayClose());
    EXPECT_EQ(dialog.frame.state(), FrameState::kFinished);
    // After the run the bar keeps its end position whatever the counter says.
    dialog.frame.OnTimerTick();
    EXPECT_EQ(dialog.view.position, dialog.frame.values().endPosition);
  }
}

TEST(Frame, StartHandlerChecksThatFailLeaveTheDialogReady) {
  struct Case {
    const char* name;
    int controllers;
    std::uint16_t conditionCode;
    Message shown;
    int opens;
  };
  const Case cases[] = {
      {"no controller", 0, 1, Ok(text::kControllerNotConnected), 0},
      {"two controllers", 2, 1, Ok(text::kControllerNotConnected), 0},
      {"no motor unit 0x3200", 1, 0x3200, Ok(text::kNoMotorUnit), 1},
      {"no motor unit 0x320F", 1, 0x320F, Ok(text::kNoMotorUnit), 1},
  };
  for (const auto kind :
       {ProcedureKind::kBackup, ProcedureKind::kPostReplacement, ProcedureKind::kHomeAdjustment}) {
    for (const Case& c : cases) {
      Rig rig;
      sim::Scenario s;
      s.registers = sim::DefaultRegisters();
      s.registers[0x0720] = c.conditionCode;
      for (int i = 0; i < c.controllers; ++i) rig.bus.Attach(s, 3 + i);
      Dialog dialog(rig, kind);
      dialog.frame.OnStart();
      EXPECT_EQ(rig.op.shown, std::vector<Message>{c.shown}) << c.name;
      EXPECT_EQ(dialog.frame.state(), FrameState::kReady) << c.name;
      EXPECT_FALSE(dialog.frame.busy());
      EXPECT_TRUE(dialog.view.startEnabled && dialog.view.okEnabled && dialog.view.gainBoxEnabled);
      EXPECT_EQ(rig.bus.OpenCount(), c.opens) << c.name;
      EXPECT_FALSE(rig.bus.AnyPortOpen()) << c.name;
      EXPECT_EQ(dialog.view.position, 0);
    }
  }
}

TEST(Frame, UnreadableConditionCodeLetsTheRunStartAndFailOnItsOwn) {
  Rig rig;
  sim::Scenario s;
  s.silentFromTransaction = 0;
  rig.Attach(s);
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  EXPECT_EQ(dialog.frame.state(), FrameState::kFinished);
  EXPECT_EQ(rig.op.shown,
            std::vector<Message>{Ok(text::kControllerStoppedAnswering, Icon::kError)});
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 112);
  EXPECT_FALSE(dialog.view.startEnabled);
  EXPECT_TRUE(dialog.view.okEnabled);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// The end caption is the run's last change to the dialog: whoever sees "Complete!" or
// "Fail!" (the operator, or a program watching the window from outside) finds OK already
// enabled and the bar at its end.
TEST(Frame, EndCaptionComesAfterEveryOtherEndOfRunChange) {
  for (const bool fails : {false, true}) {
    Rig rig;
    sim::Scenario s;
    if (fails) s.silentFromTransaction = 0;
    rig.Attach(s);
    Dialog dialog(rig, ProcedureKind::kBackup);
    dialog.StartAndFinish();
    EXPECT_EQ(dialog.view.startCaption, fails ? "Fail!" : "Complete!");
    EXPECT_TRUE(dialog.view.okEnabledAtCaption) << dialog.view.startCaption;
    EXPECT_EQ(dialog.view.positionAtCaption, 112) << dialog.view.startCaption;
  }
}

TEST(Frame, CancelledGainDialogGivesTheButtonsBackAndAsksAgainNextTime) {
  Rig rig;
  rig.Attach();
  Dialog dialog(rig, ProcedureKind::kHomeAdjustment);
  dialog.view.gainBoxTicked = true;
  dialog.view.gainDialogAnswers = {std::nullopt};
  dialog.frame.OnStart();
  EXPECT_EQ(dialog.view.gainDialogRuns, 1);
  EXPECT_EQ(dialog.frame.state(), FrameState::kReady);
  EXPECT_FALSE(dialog.frame.busy());
  EXPECT_TRUE(dialog.view.startEnabled && dialog.view.okEnabled && dialog.view.gainBoxEnabled);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  EXPECT_EQ(dialog.frame.gains(), Gains{});
  EXPECT_TRUE(rig.op.shown.empty());

  // Asked again, then the box cleared: the run uses 0 and 0 and asks nothing.
  dialog.view.gainDialogAnswers = {Gains{9, 9}};
  dialog.view.gainBoxTicked = false;
  dialog.StartAndFinish();
  EXPECT_EQ(dialog.view.gainDialogRuns, 1);
  EXPECT_EQ(dialog.frame.gains(), Gains{});
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
}

TEST(Frame, GainsFromTheDialogReachTheOverride) {
  Rig rig;
  rig.Attach();
  Dialog dialog(rig, ProcedureKind::kHomeAdjustment);
  dialog.view.gainBoxTicked = true;
  dialog.view.gainDialogAnswers = {Gains{15, 15}};
  dialog.StartAndFinish();
  const auto requests = rig.controller->Requests();
  // 01 10 50 80 00 02 04 00 00 00 0F and 01 10 50 82 00 02 04 00 00 00 0F
  EXPECT_NE(std::find(requests.begin(), requests.end(), ":011050800002040000000F0A"),
            requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), ":011050820002040000000F08"),
            requests.end());
}

// Each procedure holds, reads and writes the run's data file, named when the session was
// made: a current directory changed since (a file dialog may change it) is not where the
// run goes, even while another run holds that folder.
TEST(Frame, TheRunStaysWithTheDataFileTheSessionNamed) {
  struct Case {
    ProcedureKind kind;
    std::map<std::uint16_t, std::uint16_t> unit;
    std::string before, after;  // zlk.ini in the session's folder
  };
  const std::string backup = ReadTextFile("backup.ini");
  const Case cases[] = {
      {ProcedureKind::kBackup, sim::DefaultRegisters(), "", backup},
      {ProcedureKind::kPostReplacement, sim::NewMaintenancePartRegisters(), backup,
       ReadTextFile("post_replacement.ini")},
      {ProcedureKind::kHomeAdjustment, sim::DefaultRegisters(), "",
       ReadTextFile("home_adjustment.ini")},
  };
  const std::string elsewhere = "/elsewhere/zlk.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Rig rig;
    sim::Scenario unit;
    unit.registers = c.unit;
    rig.Attach(unit);
    if (!c.before.empty()) rig.files.SetContents(kIniPath, c.before);
    rig.files.SetCurrentDirectory("/elsewhere");
    const auto other = rig.files.HoldForWriting(elsewhere);  // another run, in that folder
    ASSERT_TRUE(other);
    Dialog dialog(rig, c.kind);
    dialog.StartAndFinish();
    EXPECT_EQ(dialog.view.startCaption, "Complete!");
    EXPECT_EQ(rig.files.Contents(kIniPath), c.after);
    EXPECT_FALSE(rig.files.Exists(elsewhere));
    EXPECT_TRUE(rig.files.FilesIn("/elsewhere/zlk-history").empty());
  }
}

TEST(GainRule, ConvertsLikeTheDataFileAndAcceptsZeroToFifteen) {
  struct Case {
    const char* g1;
    const char* g2;
    std::optional<Gains> accepted;
  };
  const Case cases[] = {
      {"", "", Gains{0, 0}},
      {"15", "0", Gains{15, 0}},
      {" 7", "+7", Gains{7, 7}},
      {"7abc", "abc", Gains{7, 0}},
      {"15.9", "0", Gains{15, 0}},
      {"16", "0", std::nullopt},
      {"0", "-1", std::nullopt},
      {"-0", "\t3", Gains{0, 3}},
      // Far outside 32 bits: clamped, so still refused rather than wrapped into range.
      {"4294967296", "0", std::nullopt},
      {"0", "-4294967295", std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedOperator op;
    EXPECT_EQ(ParseGains(c.g1, c.g2), c.accepted) << c.g1 << " / " << c.g2;
    EXPECT_EQ(AcceptGains(c.g1, c.g2, op), c.accepted);
    const std::vector<Message> expected =
        c.accepted ? std::vector<Message>{} : std::vector<Message>{Ok(text::kGainOutOfRange)};
    EXPECT_EQ(op.shown, expected) << c.g1 << " / " << c.g2;
  }
}

}  // namespace
}  // namespace quensel::testing
