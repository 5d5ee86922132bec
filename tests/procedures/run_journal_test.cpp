// The service journal as the frames write it: one record per run of every procedure, read
// back as a reader of the journal would, before the outcome is shown; a journal that
// cannot be written leaves the outcome as it was and says so after it.
#include "procedures/run_journal.h"

#include <chrono>
#include <functional>

#include "procedures/main_window_frame.h"
#include "record/journal_line.h"
#include "record/sha256.h"
#include "tests/procedures/procedure_rig.h"
#include "version/version.h"

namespace quensel::testing {
namespace {

using record::Face;
using record::JournalRecord;
using record::Outcome;
using record::Procedure;

// The journal lives under kHistoryDir beside zlk.ini in the rig's in-memory store.
constexpr const char* kJournalPath = "/site/zlk-history/journal.jsonl";
// The three model identity values expected when a run reads them from the default simulated
// controller.
constexpr std::array<std::optional<std::uint16_t>, 3> kDefaultIdentity = {
    std::uint16_t{0x0310}, std::uint16_t{0x0042}, std::uint16_t{0x0007}};
// Three empty optionals: the record of a run that read no model identity must say so rather than
// hold numbers.
constexpr std::array<std::optional<std::uint16_t>, 3> kNothingRead = {};

// Its face, operator and computer fields must come back unchanged in every record the loop below
// reads.
const JournalSigner kSigner{Face::kQt, "anna", "service-laptop-7"};

// A main window whose procedure dialogs run for real on the rig, pumped to their end.
class DialogsView : public MainWindowView {
 public:
  // Sends both owned and unowned boxes to the rig's ScriptedOperator, so main-window boxes and
  // dialog boxes land in one shown list.
  explicit DialogsView(Rig& rig) : rig_(rig) {}
  Answer Show(const Message& message) override { return rig_.op.Show(message); }
  Answer ShowUnowned(const Message& message) override { return rig_.op.Show(message); }
  // Each procedure dialog runs for real on the same rig; prepare may change the dialog before
  // start, and the final start caption is kept.
  void RunProcedureDialog(ProcedureKind kind) override {
    Dialog dialog(rig_, kind);
    if (prepare) prepare(dialog);
    dialog.StartAndFinish();
    captions.push_back(dialog.view.startCaption);
  }
  void RunAboutBox() override {}
  void RunVerifyDialog() override {}

  std::function<void(Dialog&)> prepare;
  std::vector<std::string> captions;

 private:
  Rig& rig_;
};

struct JournalRig {
  // KeepJournal is called before any click, so every run through the frame writes a record; a
  // Session without it writes none.
  JournalRig() { rig.session.KeepJournal(kSigner); }
  // The controller, known by a unit and a place as a USB one is.
  void Attach(sim::Scenario scenario = {}) {
    rig.Attach(std::move(scenario));
    // The identity is given to the port at index 0; the loop below expects the record's controller
    // text to join its two strings with " at ".
    rig.bus.SetIdentity(0, DeviceIdentity{"USB serial SIM0001", "USB port 1-2"});
  }
  record::JournalReading Journal() const {
    // Parses whatever journal bytes the store holds; lines it cannot read become notes rather than
    // records.
    return record::ReadJournal(rig.files.Contents(kJournalPath));
  }

  // Declaration order is construction order: rig must come first because view and frame hold
  // references into it.
  Rig rig;
  DialogsView view{rig};
  MainWindowFrame frame{rig.session, view};
};

sim::Scenario NewUnit() {
  sim::Scenario s;
  s.registers = sim::NewMaintenancePartRegisters();
  return s;
}

// Sets silentFromTransaction; the cases pass counts that fall at different points of a run.
sim::Scenario SilentFrom(int request) {
  sim::Scenario s;
  s.silentFromTransaction = request;
  return s;
}

std::vector<std::string> KeptNames(const JournalRecord& r) {
  std::vector<std::string> names;
  for (const auto& kept : r.keptFiles) names.push_back(kept.name);
  return names;
}

TEST(RunJournal, EveryProcedureThroughTheFramesLeavesOneRecordOfWhatTheOperatorSaw) {
  struct Case {
    const char* name;
    std::function<void(JournalRig&)> setUp;  // before the click
    std::function<void(JournalRig&)> click;
    Procedure procedure;
    Outcome outcome;
    bool talkedToController;
    std::array<std::optional<std::uint16_t>, 3> modelIdentity;
    std::vector<std::string> reasons;
    std::vector<std::string> kept;
  };
  const auto attach = [](JournalRig& j) { j.Attach(); };
  // Leaves the new unit attached with backup.ini in place, the state the post-replacement run
  // starts from.
  const auto attachNew = [](JournalRig& j) {
    j.Attach(NewUnit());
    j.rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  };
  const auto diagnosis = [](JournalRig& j) { j.frame.OnDiagnosis(); };
  const auto backup = [](JournalRig& j) { j.frame.OnPreReplacement(); };
  const auto post = [](JournalRig& j) { j.frame.OnPostReplacement(); };
  const auto home = [](JournalRig& j) { j.frame.OnHomeAdjustment(); };
  // A std::string copy because reasons is compared as a vector of strings.
  const std::string notConnected(text::kControllerNotConnected);

  const Case cases[] = {
      {"diagnosis, replaceable",
       attach,
       diagnosis,
       Procedure::kDiagnosis,
       Outcome::kReplaceable,
       true,
       kDefaultIdentity,
       {},
       {}},
      {"diagnosis, cancelled at its question",
       attach,
       [](JournalRig& j) {
         // The first box is answered Cancel, so the record shows a stopped run that talked to the
         // controller but read no identity.
         j.rig.op.answers.push_back(Answer::kCancel);
         j.frame.OnDiagnosis();
       },
       Procedure::kDiagnosis,
       Outcome::kStoppedByOperator,
       true,
       kNothingRead,
       {},
       {}},
      {"diagnosis, no controller",
       [](JournalRig&) {},
       diagnosis,
       Procedure::kDiagnosis,
       Outcome::kFail,
       false,
       kNothingRead,
       {notConnected},
       {}},
      // A check cut short is no verdict: the box shown is its reason.
      {"diagnosis, the controller stops answering in the check",
       [](JournalRig& j) { j.Attach(SilentFrom(30)); },
       diagnosis,
       Procedure::kDiagnosis,
       Outcome::kFail,
       true,
       kDefaultIdentity,
       {std::string(text::kControllerStoppedAnswering)},
       {}},
      {"diagnosis, a block fails its checksum",
       [](JournalRig& j) { j.Attach(WithRegister(0x284F, 0x1234)); },
       diagnosis,
       Procedure::kDiagnosis,
       Outcome::kNotReplaceable,
       true,
       kDefaultIdentity,
       {},
       {}},
      {"pre-replacement, complete",
       attach,
       backup,
       Procedure::kPreReplacement,
       Outcome::kComplete,
       true,
       kDefaultIdentity,
       {},
       {"zlk-20261218-094215-backup.ini"}},
      {"pre-replacement, the file refuses the backup",
       [](JournalRig& j) {
         j.Attach();
         // The file already holds bytes, so the run keeps a "before-backup" copy in the history
         // folder, and that copy survives even though the rewrite fails.
         j.rig.files.SetContents(kIniPath, "[ACT1]\r\nADR_2800=1\r\n");
         j.rig.files.FailRewritesFrom(0);
       },
       backup,
       Procedure::kPreReplacement,
       Outcome::kFail,
       true,
       kDefaultIdentity,
       {std::string(text::kFileCannotBeWritten)},
       {"zlk-20261218-094215-before-backup.ini"}},
      {"pre-replacement, no controller",
       [](JournalRig&) {},
       backup,
       Procedure::kPreReplacement,
       Outcome::kFail,
       false,
       kNothingRead,
       {notConnected},
       {}},
      {"post-replacement, complete",
       attachNew,
       post,
       Procedure::kPostReplacement,
       Outcome::kComplete,
       true,
       kDefaultIdentity,
       {},
       {}},
      {"post-replacement, No at its question",
       attachNew,
       [](JournalRig& j) {
         j.rig.op.answers.push_back(Answer::kNo);
         // Answered No at the question, the run never talks to the controller, so its record
         // carries no unit.
         j.frame.OnPostReplacement();
       },
       Procedure::kPostReplacement,
       Outcome::kStoppedByOperator,
       false,
       kNothingRead,
       {},
       {}},
      {"post-replacement, the old unit is still fitted",
       [](JournalRig& j) {
         j.Attach();
         j.rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
       },
       post,
       Procedure::kPostReplacement,
       Outcome::kFail,
       true,
       kDefaultIdentity,
       {std::string(text::kNotMaintenancePart)},
       {}},
      // The adjustment reads no model identity register, and its record invents none.
      {"home position adjustment, complete",
       attach,
       home,
       Procedure::kHomeAdjustment,
       Outcome::kComplete,
       true,
       kNothingRead,
       {},
       {}},
      // Stopped among the parameter reads, the controller holds its own values still; stopped
      // during the movements, it holds the override's, and the operator is told so.
      {"home position adjustment, stopped before the override",
       [](JournalRig& j) { j.Attach(SilentFrom(10)); },
       home,
       Procedure::kHomeAdjustment,
       Outcome::kFail,
       true,
       kNothingRead,
       {},
       {}},
      {"home position adjustment, stopped after the override",
       [](JournalRig& j) { j.Attach(SilentFrom(60)); },
       home,
       Procedure::kHomeAdjustment,
       Outcome::kFail,
       true,
       kNothingRead,
       {std::string(text::kParametersStillOverridden)},
       {}},
      {"home position adjustment, gain dialog cancelled",
       [](JournalRig& j) {
         j.Attach(NewUnit());
         // With gainDialogAnswers left empty, RunGainDialog returns nullopt, which the run takes
         // as the operator cancelling.
         j.view.prepare = [](Dialog& d) { d.view.gainBoxTicked = true; };
       },
       home,
       Procedure::kHomeAdjustment,
       Outcome::kStoppedByOperator,
       true,
       kNothingRead,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalRig j;
    // The 60-minute offset is why the expected run time ends in "+01:00"; the kept file names also
    // carry this time.
    j.rig.wallClock.Set({2026, 12, 18, 9, 42, 15}, std::chrono::minutes(60));
    c.setUp(j);
    // Read after setUp, so it is the file the run starts from; empty contents are expected as no
    // hash.
    const std::string before = j.rig.files.Contents(kIniPath);
    c.click(j);

    const record::JournalReading journal = j.Journal();
    EXPECT_TRUE(journal.notes.empty());
    // Exactly one record per click; a second append or none fails here before the fields are read.
    ASSERT_EQ(journal.records.size(), 1u);
    const JournalRecord& r = journal.records[0];
    EXPECT_EQ(record::RunTimeText(r.time), "2026-12-18T09:42:15+01:00");
    EXPECT_EQ(r.tool, "Quensel");
    EXPECT_EQ(r.toolVersion, kVersion);
    EXPECT_EQ(r.face, Face::kQt);
    EXPECT_EQ(r.operatorName, "anna");
    EXPECT_EQ(r.computer, "service-laptop-7");
    EXPECT_EQ(r.procedure, c.procedure);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.dataFile, kIniPath);
    if (c.talkedToController) {
      ASSERT_TRUE(r.unit.has_value());
      EXPECT_EQ(r.unit->controller, "USB serial SIM0001 at USB port 1-2");
      EXPECT_EQ(r.unit->port, "COM3");
      EXPECT_EQ(r.unit->modelIdentity, c.modelIdentity);
    } else {
      EXPECT_FALSE(r.unit.has_value());
    }
    EXPECT_EQ(r.reasons, c.reasons);
    EXPECT_EQ(KeptNames(r), c.kept);
    // Each kept file must exist under kHistoryDir with the very bytes whose SHA-256 the record
    // names.
    for (const auto& kept : r.keptFiles) {
      EXPECT_EQ(kept.sha256, record::Sha256Hex(
                                 j.rig.files.Contents(std::string(kHistoryDir) + "/" + kept.name)));
    }
    // Maps empty contents to nullopt, so a run that starts or ends without a data file must record
    // no hash for it.
    const auto shaOf = [](const std::string& bytes) {
      return bytes.empty() ? std::nullopt : std::optional(record::Sha256Hex(bytes));
    };
    EXPECT_EQ(r.dataFileBefore, shaOf(before));
    EXPECT_EQ(r.dataFileAfter, shaOf(j.rig.files.Contents(kIniPath)));
    // No verify dialog runs in these cases, so no record may carry a verify part.
    EXPECT_FALSE(r.verify.has_value());
  }
}

// The record is on disk before the verdict box tells the operator: it is what a person
// finds afterwards, whatever happens to the process once the box is up.
TEST(RunJournal, DiagnosisRecordsItsVerdictBeforeShowingIt) {
  for (const bool replaceable : {true, false}) {
    SCOPED_TRACE(replaceable);
    JournalRig j;
    sim::Scenario s;
    s.registers = sim::DefaultRegisters();
    if (!replaceable) s.registers[0x284F] = 0x1234;  // MOT fails its checksum rule
    j.Attach(s);
    const std::string_view verdict = replaceable ? text::kReplaceable : text::kNotReplaceable;
    std::optional<std::size_t> recordsAtVerdict;
    // onShow fires inside Show before the box is answered, so the journal read here counts only
    // records written before the verdict appeared.
    j.rig.op.onShow = [&](const Message& m) {
      if (m.text == verdict) recordsAtVerdict = j.Journal().records.size();
    };
    j.frame.OnDiagnosis();
    EXPECT_EQ(recordsAtVerdict, 1u);
    ASSERT_EQ(j.Journal().records.size(), 1u);
    EXPECT_EQ(j.Journal().records[0].outcome,
              replaceable ? Outcome::kReplaceable : Outcome::kNotReplaceable);
    EXPECT_TRUE(j.Journal().records[0].reasons.empty());
  }
}

TEST(RunJournal, RunsAppendInTheirOrderAndATornLastLineIsLeftBehindUntouched) {
  JournalRig j;
  j.Attach();
  // A record cut short by a power cut, and nothing after it.
  const std::string torn = R"({"kind":"quensel-journal","format":1,"time":"2026-12-1)";
  // The history folder is made first so the torn journal can be set at its path.
  j.rig.files.MakeFolder(kHistoryDir);
  j.rig.files.SetContents(kJournalPath, torn);

  j.frame.OnDiagnosis();
  j.rig.wallClock.Set({2026, 12, 18, 10, 0, 0});
  j.frame.OnPreReplacement();

  const std::string text = j.rig.files.Contents(kJournalPath);
  // The torn bytes stay as they were and only a newline follows them, so the new records start on
  // lines of their own.
  EXPECT_EQ(text.substr(0, torn.size() + 1), torn + "\n");
  const record::JournalReading journal = j.Journal();
  ASSERT_EQ(journal.notes.size(), 1u);
  EXPECT_EQ(journal.notes[0].rfind("Journal line 1 skipped", 0), 0u) << journal.notes[0];
  ASSERT_EQ(journal.records.size(), 2u);
  EXPECT_EQ(journal.records[0].procedure, Procedure::kDiagnosis);
  EXPECT_EQ(journal.records[1].procedure, Procedure::kPreReplacement);
  // Set without an offset, so this run's time is expected in "+00:00".
  EXPECT_EQ(record::RunTimeText(journal.records[1].time), "2026-12-18T10:00:00+00:00");
}

// The journal is on a full disk: the backup did its work and says "Complete!"; the window
// then warns, and the log says why. The terminal has only the log's line.
TEST(RunJournal, AJournalThatCannotBeWrittenIsToldAfterTheResultWhichStands) {
  for (const Face face : {Face::kQt, Face::kWin32, Face::kTerminal}) {
    SCOPED_TRACE(record::FaceName(face));
    JournalRig j;
    // Replaces the signer that the JournalRig constructor set, so each face is tried on its own.
    j.rig.session.KeepJournal({face, "anna", "service-laptop-7"});
    j.Attach();
    j.rig.files.FailAppends(true);
    std::string captionAtWarning;
    Dialog dialog(j.rig, ProcedureKind::kBackup);
    // Records the caption at the moment any box appears; it must already read "Complete!", so the
    // warning comes after the result.
    j.rig.op.onShow = [&](const Message&) { captionAtWarning = dialog.view.startCaption; };
    dialog.StartAndFinish();

    EXPECT_EQ(dialog.view.startCaption, "Complete!");
    EXPECT_EQ(j.rig.files.Contents(kIniPath), ReadTextFile("backup.ini"));
    if (face == Face::kTerminal) {
      // The terminal face shows no box at all; only the log line tells of the failed append.
      EXPECT_TRUE(j.rig.op.shown.empty());
    } else {
      // Ok's default icon is kWarning, so this is the one warning box, naming the journal by its
      // relative path with a backslash.
      EXPECT_EQ(j.rig.op.shown, std::vector<Message>{
                                    Ok("The service journal (zlk-history\\journal.jsonl) cannot be "
                                       "written.")});
      EXPECT_EQ(captionAtWarning, "Complete!");
    }
    ASSERT_FALSE(j.rig.log.lines.empty());
    EXPECT_EQ(j.rig.log.lines.back().rfind(
                  "Writing the record of this run to /site/zlk-history/journal.jsonl failed: ", 0),
              0u)
        << j.rig.log.lines.back();
  }
}

TEST(RunJournal, ASessionWithoutAJournalWritesNone) {
  // A plain Rig never calls KeepJournal, so the backup must finish without creating the journal
  // file.
  Rig rig;
  rig.Attach();
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  EXPECT_FALSE(rig.files.Exists(kJournalPath));
}

}  // namespace
}  // namespace quensel::testing
