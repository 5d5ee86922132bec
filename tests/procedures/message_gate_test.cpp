// Which boxes let a write into the controller or a movement follow them: the property is the
// box's own, set where it is raised, so a face can gate on it without knowing the text.
#include "tests/procedures/procedure_rig.h"
#include "tests/register_scenario.h"

namespace quensel::testing {
namespace {

// The gate every box of the procedures should carry: two have one, every other box none.
Confirms GateOf(const std::string& text) {
  // The match is on the exact text, so a box whose words equal the question but whose line breaks
  // differ would be expected to carry no gate.
  if (text == text::kReplacedQuestion) return Confirms::kControllerWrite;
  if (text == text::kHomeWarning) return Confirms::kMovement;
  // Any other text, including texts no case below shows, must carry kNothing, so a box that starts
  // raising a gate fails this test until it is named here.
  return Confirms::kNothing;
}

// Replaces whatever zlk.ini held in the in-memory store with the test data file backup.ini.
void WithBackup(Rig& rig) { rig.files.SetContents(kIniPath, ReadTextFile("backup.ini")); }

sim::Scenario NewUnit() {
  sim::Scenario s;
  s.registers = sim::NewMaintenancePartRegisters();
  return s;
}

// Dialog's constructor has already called OnInit; StartAndFinish presses start and pumps the
// worker's requests until the frame reports kFinished.
void RunDialog(Rig& rig, ProcedureKind kind) {
  Dialog dialog(rig, kind);
  dialog.StartAndFinish();
}

TEST(MessageGate, OnlyTheReplacedQuestionAndTheHomeWarningConfirmWhatFollows) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> run;
    std::vector<std::string_view> texts;  // what the run shows, in order
  };
  // Each case runs on a fresh Rig, so file contents, scripted answers and shown boxes never carry
  // over from one case to the next.
  const Case cases[] = {
      {"diagnosis, replaceable",
       [](Rig& rig) {
         // With no answers queued, ScriptedOperator takes the first button, so the diagnosis
         // question is answered Yes.
         rig.Attach();
         RunDiagnosis(rig.link, rig.op);
       },
       {text::kDiagnosisConfirm, text::kReplaceable}},
      {"diagnosis, not replaceable",
       [](Rig& rig) {
         // One register differs from the default scenario, and the expected texts show the
         // diagnosis then judges the unit not replaceable.
         rig.Attach(WithRegister(0x284F, 0x1234));
         RunDiagnosis(rig.link, rig.op);
       },
       {text::kDiagnosisConfirm, text::kNotReplaceable}},
      {"diagnosis, no controller",
       [](Rig& rig) { RunDiagnosis(rig.link, rig.op); },
       {text::kControllerNotConnected}},
      {"replaced question, no motor unit",
       [](Rig& rig) {
         rig.Attach(WithRegister(0x0720, 0x3207, sim::NewMaintenancePartRegisters()));
         WithBackup(rig);
         ConfirmReplacement(rig.link, rig.file, rig.op);
       },
       {text::kReplacedQuestion, text::kNoMotorUnit}},
      {"replaced question, no data file",
       [](Rig& rig) {
         // No backup is put in place, so after the Yes the run finds no zlk.ini and stops.
         rig.Attach(NewUnit());
         ConfirmReplacement(rig.link, rig.file, rig.op);
       },
       {text::kReplacedQuestion, text::kFileNotFoundStopping}},
      {"replaced question, not a maintenance part",
       [](Rig& rig) {
         rig.Attach(WithRegister(0x280E, 0, sim::NewMaintenancePartRegisters()));
         std::string file = ReadTextFile("backup.ini");
         // Swaps the 10-character "ADR_280e=0" for "ADR_280e=1" so the file and the controller
         // disagree on that register; if backup.ini lacked the text, find would give npos and
         // replace would throw std::out_of_range.
         file.replace(file.find("ADR_280e=0"), 10, "ADR_280e=1");
         rig.files.SetContents(kIniPath, file);
         ConfirmReplacement(rig.link, rig.file, rig.op);
       },
       {text::kReplacedQuestion, text::kNotMaintenancePart}},
      {"replaced question, another model",
       [](Rig& rig) {
         rig.Attach(WithRegister(0x2805, 8, sim::NewMaintenancePartRegisters()));
         WithBackup(rig);
         ConfirmReplacement(rig.link, rig.file, rig.op);
       },
       {text::kReplacedQuestion, text::kModelMismatch}},
      {"post-replacement through the home movement",
       [](Rig& rig) {
         rig.Attach(NewUnit());
         WithBackup(rig);
         ConfirmReplacement(rig.link, rig.file, rig.op);
         // The expected list holds the question only once, so the post-replacement dialog that
         // follows the direct confirmation must show only the home warning.
         RunDialog(rig, ProcedureKind::kPostReplacement);
       },
       {text::kReplacedQuestion, text::kHomeWarning}},
      {"home adjustment",
       [](Rig& rig) {
         rig.Attach();
         RunDialog(rig, ProcedureKind::kHomeAdjustment);
       },
       {text::kHomeWarning}},
      {"home adjustment, the key gone during the movement",
       [](Rig& rig) {
         rig.Attach();
         // onShow runs inside Show before the answer is returned, so the file is emptied while the
         // warning is up and before the movement; the run must then report kFileNotFound.
         rig.op.onShow = [&rig](const Message& m) {
           if (m.confirms == Confirms::kMovement) rig.files.SetContents(kIniPath, "");
         };
         RunDialog(rig, ProcedureKind::kHomeAdjustment);
       },
       {text::kHomeWarning, text::kFileNotFound}},
      {"backup, the file refusing the write",
       [](Rig& rig) {
         rig.Attach();
         // Rewrites fail from the first one on, and the backup dialog must show only
         // kFileCannotBeWritten.
         rig.files.FailRewritesFrom(0);
         RunDialog(rig, ProcedureKind::kBackup);
       },
       {text::kFileCannotBeWritten}},
      {"gains out of range",
       [](Rig& rig) { AcceptGains("16", "3", rig.op); },
       {text::kGainOutOfRange}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.run(rig);
    std::vector<std::string_view> texts;
    for (const Message& m : rig.op.shown) {
      texts.push_back(m.text);
      // Every shown box is checked against GateOf, not only those in the expected list.
      EXPECT_EQ(m.confirms, GateOf(m.text)) << m.text;
    }
    // Count and order must match exactly; an extra or missing box fails the case.
    EXPECT_EQ(texts, c.texts);
  }
}

}  // namespace
}  // namespace quensel::testing
