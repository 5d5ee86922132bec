// One writer per data file: a run that will write zlk.ini holds its folder from the start
// click to the end of its run; a second writer is refused before it sends anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "procedures/messages.h"
#include "procedures/procedure_frame.h"
#include "procedures/procedures.h"
#include "sim/simulated_controller.h"
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

struct WriterCase {
  const char* name;
  ProcedureKind kind;
  bool newUnit;  // Post-replacement writes into a new maintenance-part unit
};
constexpr WriterCase kWriters[] = {
    {"backup", ProcedureKind::kBackup, false},
    {"post-replacement", ProcedureKind::kPostReplacement, true},
    {"home position adjustment", ProcedureKind::kHomeAdjustment, false},
};

sim::Scenario UnitFor(const WriterCase& c) {
  sim::Scenario s;
  if (c.newUnit) s.registers = sim::NewMaintenancePartRegisters();
  return s;
}

// Another run (another window, or quensel-cli) holds the folder: each writer shows the
// data-file message, sends nothing, changes nothing, and may start again once it is free.
TEST(WriterHold, EachWriterIsRefusedWhileAnotherRunHoldsTheFolder) {
  for (const WriterCase& c : kWriters) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Attach(UnitFor(c));
    const std::string before = ReadTextFile("backup.ini");
    rig.files.SetContents(kIniPath, before);
    auto other = rig.files.HoldForWriting(kIniPath);
    ASSERT_TRUE(other);

    Dialog dialog(rig, c.kind);
    dialog.StartAndFinish();
    EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kFileCannotBeWritten, Icon::kError)});
    EXPECT_EQ(rig.controller->requestCount(), 0);
    EXPECT_EQ(dialog.frame.state(), FrameState::kReady);
    EXPECT_TRUE(dialog.view.startEnabled);
    EXPECT_FALSE(rig.bus.AnyPortOpen());
    EXPECT_EQ(rig.files.Contents(kIniPath), before);
    EXPECT_TRUE(rig.files.FilesIn(kHistoryDir).empty());

    other.Value().reset();  // the other run has ended
    rig.op.shown.clear();
    dialog.StartAndFinish();
    EXPECT_EQ(dialog.view.startCaption, "Complete!");
  }
}

// The hold lives while the worker runs and goes with the run's end, also a failed one.
TEST(WriterHold, TheHoldLastsFromTheStartToTheEndOfTheRun) {
  for (const bool fails : {false, true}) {
    Rig rig;
    sim::Scenario s;
    if (fails) s.silentFromTransaction = 1 + 80 + 20;
    rig.Attach(s);
    Dialog dialog(rig, ProcedureKind::kBackup);
    dialog.frame.OnStart();
    ASSERT_EQ(dialog.frame.state(), FrameState::kRunning);
    EXPECT_TRUE(rig.files.Held(kSiteDir));
    // A second window on the same folder is refused meanwhile.
    DataFile second(rig.files, DiagnosticLog::Discard());
    EXPECT_EQ(second.At(kIniPath).HoldForWriting(), nullptr);
    ASSERT_TRUE(dialog.view.Pump([&] { return dialog.frame.state() == FrameState::kFinished; },
                                 &dialog.frame));
    EXPECT_EQ(dialog.view.startCaption, fails ? "Fail!" : "Complete!");
    EXPECT_FALSE(rig.files.Held(kSiteDir));
  }
}

// A start that stops before the worker (no controller, no motor unit, gains cancelled)
// lets go of the folder at once.
TEST(WriterHold, AStartThatStopsEarlyLetsGo) {
  Rig rig;
  Dialog noController(rig, ProcedureKind::kBackup);
  noController.StartAndFinish();
  EXPECT_FALSE(rig.files.Held(kSiteDir));

  rig.Attach();
  Dialog cancelled(rig, ProcedureKind::kHomeAdjustment);
  cancelled.view.gainBoxTicked = true;  // and the gain dialog cancelled
  cancelled.StartAndFinish();
  EXPECT_EQ(cancelled.frame.state(), FrameState::kReady);
  EXPECT_FALSE(rig.files.Held(kSiteDir));
}

// What only reads is never held up: Diagnosis and the Post-replacement pre-check.
TEST(WriterHold, ReadOnlyRunsGoOnWhileTheFolderIsHeld) {
  Rig rig;
  rig.Attach(UnitFor(kWriters[1]));
  rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  auto other = rig.files.HoldForWriting(kIniPath);
  ASSERT_TRUE(other);
  RunDiagnosis(rig.link, rig.op);
  EXPECT_TRUE(CheckReplacedUnit(rig.link, rig.file, rig.op));
  ASSERT_FALSE(rig.op.shown.empty());
  EXPECT_EQ(rig.op.shown.back().text, text::kReplaceable);
}

}  // namespace
}  // namespace quensel::testing
