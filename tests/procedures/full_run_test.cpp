// One complete successful run of each procedure, its traffic and the data file afterwards
// compared with transcripts written from the described request sequences.
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

TEST(FullRun, DiagnosisReadsTheThreeBlocksAndSaysReplaceable) {
  Rig rig;
  rig.Attach();
  RunDiagnosis(rig.link, rig.op);

  EXPECT_EQ(rig.controller->Requests(), ReadTranscript("diagnosis.txt"));
  EXPECT_EQ(rig.op.shown,
            (std::vector<Message>{Box(text::kDiagnosisConfirm, Buttons::kOkCancel, Icon::kWarning),
                                  Ok(text::kReplaceable)}));
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  EXPECT_FALSE(rig.files.Exists(kIniPath));
}

// The transcript and the data file are compared whole, so any added, dropped or reordered request,
// or any changed line in the file, fails the test; a successful backup shows the operator no
// message at all.
TEST(FullRun, BackupSavesEveryModelRegister) {
  Rig rig;
  rig.Attach();
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();

  EXPECT_EQ(rig.controller->Requests(), ReadTranscript("backup.txt"));
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("backup.ini"));
  EXPECT_TRUE(rig.op.shown.empty());
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  // The bar's range top is 112 and its position ends there, while the progress counter stops at
  // 80, so the final position is not taken from the counter.
  EXPECT_EQ(dialog.view.rangeHigh, 112);
  EXPECT_EQ(dialog.view.position, 112);
  EXPECT_EQ(dialog.frame.ProgressCounter(), 80);
  // After the run Start stays disabled and only OK is left enabled.
  EXPECT_FALSE(dialog.view.startEnabled);
  EXPECT_TRUE(dialog.view.okEnabled);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST(FullRun, HomeAdjustmentWithGainsOverridesRestartsMovesAndRestores) {
  Rig rig;
  rig.Attach();  // bit 12 two seconds after home command 1, bit 8 five seconds after command 2
  // Parameter values are taken before the run so the test can check that every one is the same
  // again afterwards.
  const auto before = ParameterValues(*rig.controller);
  Dialog dialog(rig, ProcedureKind::kHomeAdjustment);
  dialog.view.gainBoxTicked = true;
  // The scripted gain dialog answers 15 and 3 once the ticked box makes the start handler ask.
  dialog.view.gainDialogAnswers.push_back(Gains{15, 3});
  dialog.StartAndFinish();

  EXPECT_EQ(rig.controller->Requests(), ReadTranscript("home_adjustment.txt"));
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("home_adjustment.ini"));
  EXPECT_EQ(rig.op.shown, std::vector<Message>{HomeWarning()});
  EXPECT_EQ(ParameterValues(*rig.controller), before);
  EXPECT_EQ(rig.controller->Register(0x2826), 0);
  EXPECT_EQ(rig.controller->Register(0x2827), 0);
  // The controller is restarted twice during the run.
  EXPECT_EQ(rig.controller->restarts(), 2);
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  // The position ends at 152, past the range top of 113; the counter is 109 plus one for each of
  // the three status reads in the first wait, 112.
  EXPECT_EQ(dialog.view.rangeHigh, 113);
  EXPECT_EQ(dialog.view.position, 152);
  EXPECT_EQ(dialog.frame.ProgressCounter(), 109 + 3);  // three status reads in the first wait
  EXPECT_EQ(dialog.frame.gains(), (Gains{15, 3}));
  // The gain box stays disabled after the run.
  EXPECT_FALSE(dialog.view.gainBoxEnabled);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST(FullRun, PostReplacementChecksWritesTheModelAndAdjusts) {
  Rig rig;
  sim::Scenario newUnit;
  newUnit.registers = sim::NewMaintenancePartRegisters();
  rig.Attach(newUnit);
  // The backup's data file is put in place first, since the post-replacement run reads the
  // backed-up data from it.
  rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  const auto before = ParameterValues(*rig.controller);

  // The replacement check is a separate step before the dialog opens, and it must leave the port
  // closed.
  ASSERT_TRUE(ConfirmReplacement(rig.link, rig.file, rig.op));
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  Dialog dialog(rig, ProcedureKind::kPostReplacement);
  dialog.StartAndFinish();

  EXPECT_EQ(rig.controller->Requests(), ReadTranscript("post_replacement.txt"));
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("post_replacement.ini"));
  EXPECT_EQ(rig.op.shown, (std::vector<Message>{ReplacedQuestion(), HomeWarning()}));
  EXPECT_EQ(ParameterValues(*rig.controller), before);
  EXPECT_EQ(rig.controller->Register(0x2828), 0x0C0D);  // the new unit keeps its own
  EXPECT_EQ(rig.controller->Register(0x2810), 323);
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  // Range top 181, end position 182, counter 177 plus three status reads, 180.
  EXPECT_EQ(dialog.view.rangeHigh, 181);
  EXPECT_EQ(dialog.view.position, 182);
  EXPECT_EQ(dialog.frame.ProgressCounter(), 177 + 3);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

}  // namespace
}  // namespace quensel::testing
