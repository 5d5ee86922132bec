// The failure rows of each procedure: what the operator saw (text, buttons, icon) and
// where the controller, the data file, the caption, the bar and the port ended.
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

int WriteRequests(const sim::SimulatedController& c) {
  const auto requests = c.Requests();
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), IsWrite));
}

// ---------------------------------------------------------------- Diagnosis

TEST(Diagnosis, NoControllerOrTwoOnlySayNotConnected) {
  for (int controllers : {0, 2}) {
    Rig rig;
    for (int i = 0; i < controllers; ++i) rig.bus.Attach({}, 3 + i);
    RunDiagnosis(rig.link, rig.op);
    EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kControllerNotConnected)}) << controllers;
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
}

TEST(Diagnosis, CancelReadsNothingAndClosesThePort) {
  Rig rig;
  rig.Attach();
  rig.op.answers = {Answer::kCancel};
  RunDiagnosis(rig.link, rig.op);
  EXPECT_TRUE(rig.controller->Requests().empty());
  EXPECT_EQ(rig.op.shown.size(), 1u);
  EXPECT_EQ(rig.bus.OpenCount(), 1);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// A block read and failing its checksum is the unit's verdict; a check cut short by a
// controller that stops answering says nothing of the unit, and points at the cable.
TEST(Diagnosis, CheckFailuresTellTheUnitsVerdictOrTheConnectionsFault) {
  struct Case {
    const char* name;
    sim::Scenario scenario;
    std::string_view told;
  };
  sim::Scenario silentMidway;
  silentMidway.silentFromTransaction = 30;
  sim::Scenario silentAtOnce;
  silentAtOnce.silentFromTransaction = 0;
  // ACT1 data words adding up to 0 with a checksum word of 0.
  sim::Scenario zeroSum;
  zeroSum.registers = sim::DefaultRegisters();
  for (std::uint16_t a = 0x2800; a <= 0x280F; ++a) zeroSum.registers[a] = 0;
  zeroSum.registers[0x2800] = 0xFFFF;
  zeroSum.registers[0x2801] = 0x0001;
  for (const auto& c : {
           Case{"controller stops answering", silentMidway, text::kControllerStoppedAnswering},
           Case{"controller never answers", silentAtOnce, text::kControllerStoppedAnswering},
           Case{"block summing to 0", zeroSum, text::kNotReplaceable},
           Case{"checksum mismatch", WithRegister(0x284F, 0x1234), text::kNotReplaceable},
       }) {
    Rig rig;
    rig.Attach(c.scenario);
    RunDiagnosis(rig.link, rig.op);
    EXPECT_EQ(rig.op.shown, (std::vector<Message>{
                                Box(text::kDiagnosisConfirm, Buttons::kOkCancel, Icon::kWarning),
                                Ok(c.told, Icon::kError)}))
        << c.name;
    EXPECT_FALSE(rig.bus.AnyPortOpen()) << c.name;
  }
}

// ---------------------------------------------------------------- Backup

TEST(Backup, BlocksFailingTheChecksumStopWithoutTouchingTheFile) {
  Rig rig;
  rig.Attach(WithRegister(0x282F, 0x0000));
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kNotReplaceable, Icon::kError)});
  EXPECT_FALSE(rig.files.Exists(kIniPath));
  EXPECT_EQ(rig.files.Rewrites(), 0);
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 112);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST(Backup, AControllerThatStopsAnsweringInTheCheckIsToldAsAConnectionFault) {
  Rig rig;
  sim::Scenario s;
  s.silentFromTransaction = 40;  // the condition code, then the check's 40th read
  rig.Attach(s);
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  EXPECT_EQ(rig.op.shown,
            std::vector<Message>{Ok(text::kControllerStoppedAnswering, Icon::kError)});
  EXPECT_FALSE(rig.files.Exists(kIniPath));
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// An older file with every model key at 7 and a parameter section of its own.
std::string OlderFile() {
  std::string text;
  for (const auto& block : regs::kModelBlocks) {
    text += "[" + std::string(block.section) + "]\r\n";
    for (int a = block.first; a <= block.last; ++a) {
      char line[32];
      std::snprintf(line, sizeof line, "ADR_%04x=7\r\n", a);
      text += line;
    }
  }
  return text + "[BASE_PARAMETER]\r\nADR_500e=-9\r\n[MOT_PARAMETER]\r\nADR_5080=4\r\n";
}

// Mend: a backup that stops half-way leaves the file exactly as it was, never a mix of the
// unit's new values and the old file's (a mix at a block boundary passes every checksum).
TEST(Backup, ControllerSilentAfterTwentyRegistersLeavesTheFileAsItWas) {
  Rig rig;
  sim::Scenario s;
  s.silentFromTransaction = 1 + 80 + 20;  // condition code, the check, then 20 read
  rig.Attach(s);
  rig.files.SetContents(kIniPath, OlderFile());
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();

  EXPECT_TRUE(rig.op.shown.empty());
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 112);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  EXPECT_EQ(rig.files.Contents(kIniPath), OlderFile());
  EXPECT_EQ(rig.files.Rewrites(), 0);
}

// A reply that does not answer its request, at the first MOT register: the backup fails
// there, and the file is left as it was. Also two reply
// lines for it, together or 300 ms apart, the other one (4660 where 0x2830 holds 32767)
// first or second: neither may end up in the file.
TEST(Backup, ReplyThatDoesNotAnswerFailsTheBackupAndWritesNoWrongValue) {
  struct Case {
    sim::ReplyFault fault;
    std::uint64_t secondLineMs;
  };
  for (const Case c :
       {Case{sim::ReplyFault::kWrongCount, 0}, Case{sim::ReplyFault::kWrongLrc, 0},
        Case{sim::ReplyFault::kWrongStation, 0}, Case{sim::ReplyFault::kWrongFunction, 0},
        Case{sim::ReplyFault::kLongLine, 0}, Case{sim::ReplyFault::kNulInside, 0},
        Case{sim::ReplyFault::kNonHexInside, 0}, Case{sim::ReplyFault::kOtherReplyFirst, 0},
        Case{sim::ReplyFault::kOtherReplyFirst, 300}, Case{sim::ReplyFault::kOtherReplyAfter, 0},
        Case{sim::ReplyFault::kOtherReplyAfter, 300}}) {
    const std::string name =
        std::to_string(static_cast<int>(c.fault)) + "/" + std::to_string(c.secondLineMs);
    Rig rig;
    sim::Scenario s;
    s.registers = sim::DefaultRegisters();
    s.registers[0x2830] = 32767;
    s.registers[0x284F] = static_cast<std::uint16_t>(s.registers[0x284F] + 32767 -
                                                     sim::DefaultRegisters().at(0x2830));
    s.replyFaults[1 + 80 + 48] = c.fault;  // condition code, the check, ACT1 and ACT2 saved
    s.secondReplyDelayMs = c.secondLineMs;
    rig.Attach(s);
    rig.files.SetContents(kIniPath, OlderFile());
    Dialog dialog(rig, ProcedureKind::kBackup);
    dialog.StartAndFinish();

    EXPECT_TRUE(rig.op.shown.empty()) << name;
    EXPECT_EQ(dialog.view.startCaption, "Fail!") << name;
    EXPECT_FALSE(rig.bus.AnyPortOpen()) << name;
    EXPECT_EQ(rig.files.Contents(kIniPath), OlderFile()) << name;
    ASSERT_EQ(rig.log.lines.size(), 1u) << name;
    EXPECT_EQ(rig.log.lines[0].rfind("Reading 0x2830 on COM3 failed: ", 0), 0u) << name;
  }
}

TEST(Backup, SecondBackupReplacesTheModelKeysAndKeepsTheParameters) {
  Rig rig;
  rig.Attach();
  rig.files.SetContents(kIniPath, OlderFile());
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  for (int a = 0x2800; a <= 0x284F; ++a) {
    const auto address = static_cast<std::uint16_t>(a);
    const auto* block = a < 0x2810 ? &regs::kAct1 : a < 0x2830 ? &regs::kAct2 : &regs::kMot;
    EXPECT_EQ(rig.file.Read(block->section, address),
              std::to_string(rig.controller->Register(address)));
  }
  EXPECT_EQ(rig.file.Read("BASE_PARAMETER", 0x500E), "-9");
  EXPECT_EQ(rig.file.Read("MOT_PARAMETER", 0x5080), "4");
}

// Mend: a backup the file did not take is a failed backup, and says so; the file is as it
// was, and no copy of a backup that never landed is kept.
TEST(Backup, FileThatRefusesTheReplaceEndsTheBackupWithFailure) {
  Rig rig;
  rig.Attach();
  rig.files.SetContents(kIniPath, OlderFile());
  rig.files.FailRewritesFrom(0);
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kFileCannotBeWritten, Icon::kError)});
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 112);
  EXPECT_EQ(rig.controller->requestCount(), 1 + 80 + 80);
  EXPECT_EQ(dialog.frame.ProgressCounter(), 80);
  EXPECT_EQ(rig.files.Contents(kIniPath), OlderFile());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// ---------------------------------------------------------------- Post-replacement pre-check

TEST(PreCheck, EveryRowOfItsFailureTable) {
  const std::string backup = ReadTextFile("backup.ini");
  auto fileWith = [&](const std::string& from, const std::string& to) {
    std::string t = backup;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  const auto newUnit = sim::NewMaintenancePartRegisters();
  sim::Scenario silentAtIdentity;
  silentAtIdentity.registers = newUnit;
  silentAtIdentity.silentFromTransaction = 2;  // condition code, 0x2802, then 0x2803

  struct Case {
    const char* name;
    int controllers;
    sim::Scenario scenario;
    std::string file;
    std::vector<Message> shown;
    bool passes;
  };
  const Case cases[] = {
      {"no controller",
       0,
       WithRegister(0x0720, 1, newUnit),
       backup,
       {Ok(text::kControllerNotConnected)},
       false},
      {"no motor unit",
       1,
       WithRegister(0x0720, 0x3207, newUnit),
       backup,
       {Ok(text::kNoMotorUnit)},
       false},
      {"condition code 0x3210 is a connected unit",
       1,
       WithRegister(0x0720, 0x3210, newUnit),
       backup,
       {},
       true},
      {"register read fails", 1, silentAtIdentity, backup, {}, false},
      {"no data file",
       1,
       WithRegister(0x0720, 1, newUnit),
       "",
       {Ok(text::kFileNotFoundStopping, Icon::kError)},
       false},
      {"ADR_280e missing",
       1,
       WithRegister(0x0720, 1, newUnit),
       fileWith("ADR_280e=0\r\n", ""),
       {Ok(text::kFileNotFoundStopping, Icon::kError)},
       false},
      {"not a maintenance part",
       1,
       WithRegister(0x280E, 0, newUnit),
       fileWith("ADR_280e=0", "ADR_280e=1"),
       {Ok(text::kNotMaintenancePart, Icon::kError)},
       false},
      {"another model",
       1,
       WithRegister(0x2805, 8, newUnit),
       backup,
       {Ok(text::kModelMismatch, Icon::kError)},
       false},
      {"65535 matches -1",
       1,
       WithRegister(0x2803, 0xFFFF, newUnit),
       fileWith("ADR_2803=66", "ADR_2803=-1"),
       {},
       true},
      {"65535 matches 65535",
       1,
       WithRegister(0x2803, 0xFFFF, newUnit),
       fileWith("ADR_2803=66", "ADR_2803=65535"),
       {},
       true},
  };
  for (const Case& c : cases) {
    Rig rig;
    for (int i = 0; i < c.controllers; ++i) rig.Attach(c.scenario);
    if (!c.file.empty()) rig.files.SetContents(kIniPath, c.file);
    EXPECT_EQ(CheckReplacedUnit(rig.link, rig.file, rig.op), c.passes) << c.name;
    EXPECT_EQ(rig.op.shown, c.shown) << c.name;
    EXPECT_FALSE(rig.bus.AnyPortOpen()) << c.name;
    if (rig.controller) {
      EXPECT_EQ(WriteRequests(*rig.controller), 0) << c.name;
    }
  }
}

TEST(PreCheck, AnsweringNoToTheQuestionDoesNothing) {
  Rig rig;
  rig.Attach();
  rig.op.answers = {Answer::kNo};
  EXPECT_FALSE(ConfirmReplacement(rig.link, rig.file, rig.op));
  EXPECT_EQ(rig.op.shown, (std::vector<Message>{ReplacedQuestion()}));
  EXPECT_EQ(rig.bus.OpenCount(), 0);
}

// ---------------------------------------------------------------- Post-replacement worker

struct PostReplacement : ::testing::Test {
  void SetUp() override {
    sim::Scenario s;
    s.registers = sim::NewMaintenancePartRegisters();
    rig.Attach(s);
    rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  }
  void Run() { dialog.StartAndFinish(); }
  Rig rig;
  Dialog dialog{rig, ProcedureKind::kPostReplacement};
};

// A data file of its own for each case, so no fixture.
TEST(PostReplacementFile, EditedChecksumOrMissingKeyWritesNothing) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ADR_282f=", "ADR_282f=1"},
                                 {"ADR_2840=", "ADR_9999="}}) {
    Rig rig;
    sim::Scenario s;
    s.registers = sim::NewMaintenancePartRegisters();
    rig.Attach(s);
    std::string text = ReadTextFile("backup.ini");
    text.replace(text.find(from), from.size(), to);
    rig.files.SetContents(kIniPath, text);
    Dialog dialog(rig, ProcedureKind::kPostReplacement);
    dialog.StartAndFinish();
    EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kFileNotFound)}) << from;
    EXPECT_EQ(WriteRequests(*rig.controller), 0);
    EXPECT_EQ(dialog.view.startCaption, "Fail!");
    EXPECT_EQ(dialog.view.position, 182);
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
}

TEST_F(PostReplacement, ControllerSilentDuringActTwoKeepsWhatWasWrittenAndDoesNotAdjust) {
  const auto blank = sim::NewMaintenancePartRegisters();
  rig.controller->scenario().silentFromTransaction = 1 + 11 + 5;  // the sixth ACT2 write
  Run();
  EXPECT_TRUE(rig.op.shown.empty());
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 182);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  EXPECT_EQ(rig.controller->Register(0x2800), 0x5A31);  // ACT1 written
  EXPECT_EQ(rig.controller->Register(0x2810), 323);     // first ACT2 writes taken
  EXPECT_EQ(rig.controller->Register(0x2814), 0x0004);
  EXPECT_EQ(rig.controller->Register(0x2815), blank.at(0x2815));  // the silent one and after
  EXPECT_EQ(rig.controller->Register(0x2830), blank.at(0x2830));
  EXPECT_EQ(RequestsTo(*rig.controller, ":01035"), 0);  // no parameter saved
  EXPECT_FALSE(rig.files.Contents(kIniPath).find("BASE_PARAMETER") != std::string::npos);
}

TEST_F(PostReplacement, FileValueOfRegister2826IsNotWritten) {
  std::string text = ReadTextFile("backup.ini");
  text.replace(text.find("ADR_2826=17"), 11, "ADR_2826=500");
  text.replace(text.find("ADR_282f="), 9, "ADR_282f=");
  // Keep the block valid: 500 - 17 more in the checksum.
  const auto at = text.find("ADR_282f=") + 9;
  const auto end = text.find("\r\n", at);
  const int sum = (std::stoi(text.substr(at, end - at)) + 500 - 17) & 0xFFFF;
  text.replace(at, end - at, std::to_string(sum));
  rig.files.SetContents(kIniPath, text);
  Run();
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  EXPECT_EQ(rig.controller->Register(0x2826), 0);
  EXPECT_EQ(RequestsTo(*rig.controller, ":0110282600010200009E"), 1);
}

// ---------------------------------------------------------------- Home position adjustment

struct HomeAdjustment : ::testing::Test {
  void Start(sim::Scenario s = {}) {
    rig.Attach(std::move(s));
    original = Parameters();
  }
  std::vector<std::int32_t> Parameters() const { return ParameterValues(*rig.controller); }
  bool AllOverridden() const {
    for (int i = 0; i < 4; ++i) {
      if (rig.controller->Value(regs::kBaseParameter.Address(i)) !=
          static_cast<std::uint32_t>(regs::kBaseOverride[static_cast<std::size_t>(i)])) {
        return false;
      }
    }
    for (int i = 0; i < 31; ++i) {
      if (rig.controller->Value(regs::kMotParameter.Address(i)) != 0) return false;
    }
    return true;
  }
  Rig rig;
  Dialog dialog{rig, ProcedureKind::kHomeAdjustment};
  std::vector<std::int32_t> original;
};

TEST_F(HomeAdjustment, TravelValueUnreadableFailsAtOnceWithoutAMessage) {
  sim::Scenario s;
  s.silentFromTransaction = 1;
  Start(s);
  dialog.StartAndFinish();
  EXPECT_TRUE(rig.op.shown.empty());
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 152);
  EXPECT_EQ(rig.controller->requestCount(), 2);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST_F(HomeAdjustment, KeyRemovedDuringTheMovementStopsTheRestoreAtItsFirstKey) {
  Start();
  rig.op.onShow = [&](const Message& m) {
    if (m.text != text::kHomeWarning) return;
    std::string t = rig.files.Contents(kIniPath);
    const auto at = t.find("ADR_500e=");
    t.erase(at, t.find("\r\n", at) + 2 - at);
    rig.files.SetContents(kIniPath, t);
  };
  dialog.StartAndFinish();
  EXPECT_EQ(rig.op.shown, (std::vector<Message>{HomeWarning(), Ok(text::kFileNotFound)}));
  EXPECT_TRUE(AllOverridden());
  EXPECT_EQ(rig.controller->restarts(), 1);  // no restart after the failed restore
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST_F(HomeAdjustment, FailedFinalRestartLeavesTheParametersRestoredAndFails) {
  Start();
  rig.op.onShow = [&](const Message&) { rig.controller->scenario().comesBackAfterRestart = false; };
  dialog.StartAndFinish();
  EXPECT_EQ(Parameters(), original);
  EXPECT_FALSE(rig.file.ParametersOverridden());
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 152);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// Mend: a parameter (or the record of the override) that the file did not take would be
// restored stale later, so the run stops before anything is overridden. Writes 0..34 save
// the parameters, 35 sets the record.
TEST(HomeAdjustmentSave, FileThatRefusesASavedParameterOrTheRecordStopsBeforeTheOverride) {
  for (int refused : {0, 3, 34, 35}) {
    Rig rig;
    rig.Attach();
    rig.files.FailRewritesFrom(refused);
    Dialog dialog(rig, ProcedureKind::kHomeAdjustment);
    dialog.StartAndFinish();
    EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kFileCannotBeWritten, Icon::kError)});
    EXPECT_EQ(dialog.view.startCaption, "Fail!") << refused;
    EXPECT_EQ(RequestsTo(*rig.controller, ":0110508"), 0);  // no override sent
    EXPECT_EQ(RequestsTo(*rig.controller, ":0110500"), 0);
    EXPECT_EQ(rig.controller->restarts(), 0);
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
}

// Mend: the parameters are back in the controller when the record cannot be cleared, so
// the final restart still runs; then the run fails and says that the file cannot be
// written.
TEST_F(HomeAdjustment, RecordThatCannotBeClearedStillGetsTheFinalRestartThenFails) {
  Start();
  rig.files.FailRewritesFrom(35 + 1);  // the 35 saved values and the record are taken
  int restartsWhenTold = -1;
  rig.op.onShow = [&](const Message& m) {
    if (m.text == text::kFileCannotBeWritten) restartsWhenTold = rig.controller->restarts();
  };
  dialog.StartAndFinish();
  EXPECT_EQ(rig.op.shown,
            (std::vector<Message>{HomeWarning(), Ok(text::kFileCannotBeWritten, Icon::kError)}));
  EXPECT_EQ(restartsWhenTold, 2);
  EXPECT_EQ(rig.controller->restarts(), 2);
  EXPECT_EQ(Parameters(), original);
  EXPECT_TRUE(rig.file.ParametersOverridden());
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(dialog.view.position, 152);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST_F(HomeAdjustment, NoGainsOverridesEveryMotParameterWithZero) {
  Start();
  dialog.StartAndFinish();
  EXPECT_EQ(dialog.view.gainDialogRuns, 0);
  EXPECT_EQ(RequestsTo(*rig.controller, ":011050800002040000000019"), 1);
  EXPECT_EQ(RequestsTo(*rig.controller, ":011050820002040000000017"), 1);
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
}

}  // namespace
}  // namespace quensel::testing
