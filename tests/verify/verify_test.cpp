// The check of a unit against a data file: its traffic (reads only, as the backup makes
// them), its rows and verdicts, its summary, and its report as text and as JSON.
#include "verify/verify.h"

#include "json/json_text.h"
#include "tests/json_document.h"
#include "tests/procedures/procedure_rig.h"
#include "tests/verify/report_time.h"
#include "verify/verify_messages.h"
#include "verify/verify_report.h"

namespace quensel::testing {
namespace {

using namespace std::chrono_literals;

// The outcome of one check together with what the rig saw during it. Verify fills it, and every
// test reads the report, requests, rewrites or progress from here rather than from the rig's
// running totals.
struct Verified {
  VerifyReport report;
  std::vector<std::string> requests;  // what the controller got during the check
  int rewrites = 0;                   // data-file rewrites during the check
  // The final value of the Progress object handed to RunVerify. The tests expect 80 after a full
  // read and 40 when the unit stops answering after 40 registers.
  std::int32_t progress = 0;
};

// Runs RunVerify once on the file at `path` and keeps only what this call caused. It notes the
// controller's request count and the rewrite count first, then takes the tail of the request log
// and the difference in rewrites. For example, if a backup had already logged 12 requests and the
// log holds 50 afterwards, `requests` keeps the last 38.
Verified Verify(Rig& rig, const std::string& path = kIniPath) {
  // With no controller attached, `before` is 0 and `requests` stays empty, because the slice below
  // is skipped.
  const std::size_t before = rig.controller ? rig.controller->Requests().size() : 0;
  const int rewrites = rig.files.Rewrites();
  Progress progress;
  Verified v;
  // Set before the run, so the report's time comes from the rig's wall clock. The first test
  // checks this against ReportTime().
  SetReportTime(rig.wallClock);
  v.report = RunVerify(rig.session, rig.file.At(path), rig.op, progress);
  if (rig.controller) {
    const auto all = rig.controller->Requests();
    // The size is cast to a signed difference for iterator arithmetic. Starting at `before` drops
    // the requests made by any earlier setup, such as ReplaceAndWrite's Post-replacement.
    v.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  // A check that only reads leaves this at 0. Several tests rely on that.
  v.rewrites = rig.files.Rewrites() - rewrites;
  v.progress = progress.Value();
  return v;
}

// A new maintenance-part unit after a complete, successful Post-replacement.
void ReplaceAndWrite(Rig& rig) {
  // The unit is swapped for one holding the new maintenance part's registers before the file is
  // set and the replacement confirmed. The Post-replacement then writes backup.ini to that new
  // unit.
  sim::Scenario newUnit;
  newUnit.registers = sim::NewMaintenancePartRegisters();
  rig.Attach(newUnit);
  rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  // ASSERT in a void helper returns from it on failure. The test then ends, because gtest stops at
  // a fatal failure only in the function that raised it, and the caller still runs its own checks.
  ASSERT_TRUE(ConfirmReplacement(rig.link, rig.file, rig.op));
  Dialog dialog(rig, ProcedureKind::kPostReplacement);
  dialog.StartAndFinish();
  ASSERT_EQ(dialog.view.startCaption, "Complete!");
  // Clears the messages shown during the replacement, so a later check of `rig.op.shown` sees only
  // what the verify showed.
  rig.op.shown.clear();
}

// The unit took no notice of one write: the register keeps `word`, and the controller, which
// keeps its blocks' checksums itself, sums the block afresh.
void WriteNotTaken(sim::SimulatedController& c, std::uint16_t address, std::uint16_t word) {
  // The write lands first; the block's checksum is then recomputed from the registers now held.
  // The block still holds its checksum, so only the value comparison can tell the difference.
  c.SetRegister(address, word);
  // Blocks are searched as half-open ranges [first, last). `address` must lie inside one block's
  // data range, not on its checksum word.
  const auto& block = *std::ranges::find_if(regs::kModelBlocks, [&](const regs::ModelBlock& b) {
    return address >= b.first && address < b.last;
  });
  regs::BlockChecksum sum;
  // Sums block.first up to block.last minus 1. The result goes into the word at block.last, one
  // past the summed range.
  for (std::uint16_t a = block.first; a < block.last; ++a) sum.Add(c.Register(a));
  c.SetRegister(block.last, sum.sum());
}

// Finds the row with this address. If no row has it, the failure is recorded with the address in
// hex, and the caller goes on to use the found position.
const VerifyRow& RowAt(const VerifyReport& report, std::uint16_t address) {
  const auto it = std::ranges::find(report.rows, address, &VerifyRow::address);
  EXPECT_NE(it, report.rows.end()) << std::hex << address;
  return *it;
}

// Collects the addresses of rows whose verdict stands out, in the report's own row order. The
// tests compare these vectors element by element, so the order matters.
std::vector<std::uint16_t> StandingOut(const VerifyReport& report) {
  std::vector<std::uint16_t> out;
  for (const VerifyRow& r : report.rows) {
    if (StandsOut(r.verdict)) out.push_back(r.address);
  }
  return out;
}

// backup.ini with some keys' values replaced (or the key removed, for nullopt).
std::string EditedBackup(const std::map<std::string, std::optional<std::string>>& edits) {
  // Rewrites backup.ini line by line. The key is the text before the first '=', or the whole line
  // if it has none. Edits naming keys that the file lacks add nothing.
  std::istringstream in(ReadTextFile("backup.ini"));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::string key = line.substr(0, line.find('='));
    const auto edit = edits.find(key);
    if (edit == edits.end()) {
      // getline removes only the '\n', so any '\r' the line carried stays before the re-added
      // '\n'. Edited lines are written with "\r\n" explicitly.
      out += line + "\n";
    } else if (edit->second) {
      // A nullopt edit falls through both branches, so the line is dropped. This is how the tests
      // make a file with missing keys.
      out += key + "=" + *edit->second + "\r\n";
    }
  }
  return out;
}

// A check after a full Post-replacement must only read. It sends the transcript's requests, makes
// no rewrite, leaves the file byte-identical, shows nothing, leaves no port open and ends with
// progress at 80.
TEST(Verify, UnitAfterACompletePostReplacementMatches) {
  Rig rig;
  ReplaceAndWrite(rig);
  const std::string fileBefore = rig.files.Contents(kIniPath);
  const Verified v = Verify(rig);

  EXPECT_EQ(v.requests, ReadTranscript("verify.txt"));
  EXPECT_EQ(v.rewrites, 0);
  EXPECT_EQ(rig.files.Contents(kIniPath), fileBefore);
  EXPECT_TRUE(rig.op.shown.empty());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  EXPECT_EQ(v.progress, 80);

  const VerifyReport& r = v.report;
  EXPECT_EQ(r.result, VerifyResult::kMatches);
  EXPECT_EQ(
      r.summary,
      "All 72 written registers match zlk.ini; the unit's three blocks hold their checksums.");
  EXPECT_EQ(r.rows.size(), 80u);
  EXPECT_TRUE(StandingOut(r).empty());
  // The three entries are, in order, the blocks whose checksum words sit at 0x280F, 0x282F and
  // 0x284F. The tests name them ACT1, ACT2 and MOT.
  EXPECT_EQ(r.blocksHold, (std::array<std::optional<bool>, 3>{true, true, true}));
  EXPECT_EQ(r.fileBlocksHold, (std::array<std::optional<bool>, 3>{true, true, true}));
  EXPECT_EQ(r.port, 3);
  EXPECT_EQ(r.controllerIdentity, rig.link.controllerIdentity().Describe());
  EXPECT_FALSE(r.controllerIdentity.empty());
  EXPECT_EQ(r.time, ReportTime());

  // Each role of the model write's table, on the unit the write has just filled.
  const struct {
    std::uint16_t address;
    RegisterRole role;
    Verdict verdict;
  } roles[] = {
      {0x2800, RegisterRole::kWritten, Verdict::kMatches},
      {0x2802, RegisterRole::kModelIdentity, Verdict::kIdentityMatches},
      {0x280E, RegisterRole::kMaintenancePart, Verdict::kIsMaintenancePart},
      {0x280F, RegisterRole::kChecksum, Verdict::kChecksumHolds},
      {0x2826, RegisterRole::kWrittenAsZero, Verdict::kHoldsZero},
      {0x2827, RegisterRole::kWrittenAsZero, Verdict::kHoldsZero},
      {0x2828, RegisterRole::kKeptByUnit, Verdict::kKeptByUnit},
      {0x284E, RegisterRole::kWritten, Verdict::kMatches},
      {0x284F, RegisterRole::kChecksum, Verdict::kChecksumHolds},
  };
  // Each table entry pins both the role given to the address and the verdict it earns on the
  // freshly written unit.
  for (const auto& c : roles) {
    const VerifyRow& row = RowAt(r, c.address);
    EXPECT_EQ(row.role, c.role) << std::hex << c.address;
    EXPECT_EQ(row.verdict, c.verdict) << std::hex << c.address;
  }
  // The unit holds its own value at 0x2828, which differs from the file's, yet the verdict is
  // kKeptByUnit and does not stand out. fileText is the file's decimal text, hence std::to_string.
  const VerifyRow& kept = RowAt(r, 0x2828);
  EXPECT_EQ(kept.unit, 0x0C0D);
  EXPECT_EQ(kept.fileText, std::to_string(0x0BAD));
  // The file, taken from the old unit, says 0 and the new unit holds 1. The row's verdict is
  // kIsMaintenancePart rather than a difference.
  EXPECT_EQ(RowAt(r, 0x280E).fileText, "0");
  EXPECT_EQ(RowAt(r, 0x280E).unit, 1);
}

// A file backed up from this very unit is compared register for register. Roles that a replacement
// would treat specially, such as 0x2826, reduce to plain matches here.
TEST(Verify, FreshBackupEqualsTheUnitInAllEightyRegisters) {
  Rig rig;
  rig.Attach();
  Dialog dialog(rig, ProcedureKind::kBackup);
  dialog.StartAndFinish();
  const Verified v = Verify(rig);

  EXPECT_EQ(v.requests, ReadTranscript("verify.txt"));
  EXPECT_EQ(v.report.result, VerifyResult::kMatches);
  EXPECT_EQ(v.report.summary,
            "All 80 registers equal zlk.ini; the unit's three blocks hold their checksums.");
  EXPECT_EQ(RowAt(v.report, 0x2826).verdict, Verdict::kMatches);  // 17 on the old unit
  // The old unit is not a maintenance part, so this row gets the opposite verdict from the one
  // after a replacement.
  EXPECT_EQ(RowAt(v.report, 0x280E).verdict, Verdict::kNotMaintenancePart);
}

// Because WriteNotTaken fixed the checksum, 0x2834 is the only row that stands out. The summary
// counts exactly one differing register.
TEST(Verify, OneWriteTheUnitDidNotTakeIsTheOneDifference) {
  Rig rig;
  ReplaceAndWrite(rig);
  WriteNotTaken(*rig.controller, 0x2834, 0x0001);  // the new unit's blank value
  const Verified v = Verify(rig);

  EXPECT_EQ(v.requests, ReadTranscript("verify.txt"));
  EXPECT_EQ(v.report.result, VerifyResult::kDifferences);
  EXPECT_EQ(v.report.summary, "1 register differs from zlk.ini.");
  EXPECT_EQ(StandingOut(v.report), std::vector<std::uint16_t>{0x2834});
  const VerifyRow& row = RowAt(v.report, 0x2834);
  EXPECT_EQ(row.verdict, Verdict::kDiffers);
  EXPECT_EQ(row.unit, 1);
  EXPECT_EQ(row.fileText, "5000");  // ADR_2834 of backup.ini, as the old unit held it

  // Rows that stand out come first, then the rest in address order: 0x2834, then 0x2800, ending
  // with 0x284F as the 80th.
  const std::vector<VerifyRow> shown = SortedForDisplay(v.report.rows);
  ASSERT_EQ(shown.size(), 80u);
  EXPECT_EQ(shown[0].address, 0x2834);
  EXPECT_EQ(shown[1].address, 0x2800);
  EXPECT_EQ(shown[79].address, 0x284F);
}

// A register written as zero that holds some third value gets kNotZero. It counts as a differing
// register in the summary.
TEST(Verify, WrittenAsZeroHoldingAnotherValueDiffers) {
  Rig rig;
  ReplaceAndWrite(rig);
  WriteNotTaken(*rig.controller, 0x2827, 5);  // neither 0 nor the file's 18
  const Verified v = Verify(rig);
  EXPECT_EQ(StandingOut(v.report), std::vector<std::uint16_t>{0x2827});
  EXPECT_EQ(RowAt(v.report, 0x2827).verdict, Verdict::kNotZero);
  EXPECT_EQ(v.report.summary, "1 register differs from zlk.ini.");
}

TEST(Verify, ControllerStoppingHalfWayKeepsTheRowsReadSoFar) {
  Rig rig;
  sim::Scenario s;
  // The controller answers 41 transactions, the condition-code read plus 40 register reads, then
  // falls silent.
  s.silentFromTransaction = 1 + 40;  // the condition code, then 40 registers
  rig.Attach(s);
  rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  const Verified v = Verify(rig);

  const auto all = ReadTranscript("verify.txt");
  // 42 requests: the answered 41 plus the 41st register read, which is sent but never answered.
  EXPECT_EQ(v.requests, std::vector<std::string>(all.begin(), all.begin() + 1 + 41));
  EXPECT_EQ(v.report.result, VerifyResult::kStoppedAnswering);
  EXPECT_EQ(v.report.summary, "The unit stopped answering after 40 of 80 registers.");
  ASSERT_EQ(v.report.rows.size(), 41u);
  // Registers are read in address order from 0x2800, so the unanswered 41st is 0x2800 + 40 =
  // 0x2828. Its row is kept as kNotRead with no unit value.
  EXPECT_EQ(v.report.rows.back().address, 0x2828);
  EXPECT_EQ(v.report.rows.back().verdict, Verdict::kNotRead);
  EXPECT_EQ(v.report.rows.back().unit, std::nullopt);
  EXPECT_EQ(StandingOut(v.report), std::vector<std::uint16_t>{0x2828});
  // Only the block ending at 0x280F was read in full before the silence. The other two are unknown
  // (nullopt), not failing.
  EXPECT_EQ(v.report.blocksHold,
            (std::array<std::optional<bool>, 3>{true, std::nullopt, std::nullopt}));
  EXPECT_EQ(v.progress, 40);
  EXPECT_TRUE(rig.op.shown.empty());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// The backup is taken from a healthy unit. The unit then loses 0x2840's value without a checksum
// fix, so 0x2840 is the one differing register and the block ending at 0x284F fails.
TEST(Verify, UnitBlocksFailingTheirChecksumAreReported) {
  struct Case {
    const char* name;
    std::map<std::uint16_t, std::uint16_t> registers;
    std::array<std::optional<bool>, 3> holds;
    std::string summary;
  };
  const Case cases[] = {
      {"MOT checksum word off",
       {{0x284F, 0x1234}},
       {true, true, false},
       "1 register differs from zlk.ini; the unit's MOT block fails its checksum."},
      {"ACT1 and MOT checksum words off",
       {{0x280F, 0x0001}, {0x284F, 0x1234}},
       {false, true, false},
       "1 register differs from zlk.ini; the unit's ACT1 and MOT blocks fail their checksums."},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The file is a backup of the healthy unit; the unit then lost a data word's value.
    rig.Attach();
    Dialog dialog(rig, ProcedureKind::kBackup);
    dialog.StartAndFinish();
    rig.controller->SetRegister(0x2840, 0x7777);
    // The case's writes replace checksum words as well. A checksum row standing out as
    // kChecksumFails is not counted among the differing registers in the summary.
    for (const auto& [address, word] : c.registers) rig.controller->SetRegister(address, word);
    const Verified v = Verify(rig);

    EXPECT_EQ(v.requests, ReadTranscript("verify.txt")) << c.name;
    EXPECT_EQ(v.report.result, VerifyResult::kDifferences) << c.name;
    EXPECT_EQ(v.report.blocksHold, c.holds) << c.name;
    EXPECT_EQ(v.report.summary, c.summary) << c.name;
    EXPECT_EQ(RowAt(v.report, 0x284F).verdict, Verdict::kChecksumFails) << c.name;
    EXPECT_TRUE(StandsOut(RowAt(v.report, 0x284F).verdict)) << c.name;
  }
}

// Each case edits backup.ini and expects exactly the listed rows to stand out. An empty list must
// mean a match.
TEST(Verify, FileFromAnotherModelDiffersInItsIdentity) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> edits;
    std::vector<std::uint16_t> standingOut;
    std::string summary;
  };
  const Case cases[] = {
      // Each file a sound backup of its own unit: its checksums as that unit's controller
      // kept them (backup.ini's 31584, 26136 and 61749 moved by the edits).
      {"another model",
       {{"ADR_2802", "785"}, {"ADR_2803", "67"}, {"ADR_280f", "31586"}},
       {0x2802, 0x2803},
       "2 registers differ from zlk.ini."},
      // 16-bit words, as the pre-check compares them: 65536 + 7 is the word 7.
      {"identity beyond 16 bits",
       {{"ADR_2805", "65543"}},
       {},
       "All 80 registers equal zlk.ini; the unit's three blocks hold their checksums."},
      {"model data of another unit",
       {{"ADR_2810", "324"}, {"ADR_282f", "26137"}, {"ADR_2830", "0"}, {"ADR_284f", "61649"}},
       {0x2810, 0x2830},
       "2 registers differ from zlk.ini."},
      // Never compared: the maintenance part, the unit's own 0x2828, the checksum words.
      {"unit-own registers",
       {{"ADR_280e", "1"}, {"ADR_280f", "31585"}, {"ADR_2828", "9"}, {"ADR_282f", "23156"}},
       {},
       "All 72 written registers match zlk.ini; the unit's three blocks hold their checksums."},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Attach();
    rig.files.SetContents(kIniPath, EditedBackup(c.edits));
    const Verified v = Verify(rig);
    EXPECT_EQ(v.requests, ReadTranscript("verify.txt")) << c.name;
    EXPECT_EQ(StandingOut(v.report), c.standingOut) << c.name;
    EXPECT_EQ(v.report.summary, c.summary) << c.name;
    // The result follows from the rows alone: no standing-out row gives kMatches, any gives
    // kDifferences.
    EXPECT_EQ(v.report.result,
              c.standingOut.empty() ? VerifyResult::kMatches : VerifyResult::kDifferences)
        << c.name;
  }
  // Editing only ADR_2802 pins that row's own verdict. It is kIdentityDiffers, not the plain
  // kDiffers.
  Rig rig;
  rig.Attach();
  rig.files.SetContents(kIniPath, EditedBackup({{"ADR_2802", "785"}}));
  EXPECT_EQ(RowAt(Verify(rig).report, 0x2802).verdict, Verdict::kIdentityDiffers);
}

// A file the model write would refuse is no match, whatever the unit holds: the comparison
// still runs, the failing block's checksum row stands out, and the summary names the block
// first. Each fixture is one slip in backup.ini; `unit` makes the unit hold the same slip.
TEST(Verify, FileBlockFailingItsChecksumIsADifference) {
  using Holds = std::array<std::optional<bool>, 3>;
  // One slip in the file, optional writes to the unit, the expected block holds on both sides, the
  // rows that must stand out, and the summary.
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> edits;
    std::map<std::uint16_t, std::uint16_t> unit;  // on the unit the backup was taken from
    Holds fileHolds;
    Holds unitHolds;
    // A std::map keeps its keys in ascending order, which the final StandingOut comparison relies
    // on.
    std::map<std::uint16_t, Verdict> verdicts;  // the rows that stand out
    std::string summary;
  };
  const Case cases[] = {
      {"a checksum value changed",
       {{"ADR_282f", "26137"}},
       {},
       {true, false, true},
       {true, true, true},
       {{0x282F, Verdict::kFileChecksumFails}},
       "The file's ACT2 block fails its checksum. All 72 written registers match zlk.ini; the "
       "unit's three blocks hold their checksums."},
      // Registers whose file value is never compared, so only the sum tells.
      {"the maintenance-part value changed",
       {{"ADR_280e", "1"}},
       {},
       {false, true, true},
       {true, true, true},
       {{0x280F, Verdict::kFileChecksumFails}},
       "The file's ACT1 block fails its checksum. All 72 written registers match zlk.ini; the "
       "unit's three blocks hold their checksums."},
      {"the unit's own value changed",
       {{"ADR_2828", "2990"}},
       {},
       {true, false, true},
       {true, true, true},
       {{0x282F, Verdict::kFileChecksumFails}},
       "The file's ACT2 block fails its checksum. All 72 written registers match zlk.ini; the "
       "unit's three blocks hold their checksums."},
      // A data value changed: its row differs as well.
      {"a data value changed",
       {{"ADR_2834", "5001"}},
       {},
       {true, true, false},
       {true, true, true},
       {{0x2834, Verdict::kDiffers}, {0x284F, Verdict::kFileChecksumFails}},
       "The file's MOT block fails its checksum. 1 register differs from zlk.ini."},
      // The number keeps its low 16 bits, as the model write converts it: 65536 + 100 is 100.
      {"a value beyond 16 bits is its low word",
       {{"ADR_2830", "65636"}},
       {},
       {true, true, true},
       {true, true, true},
       {},
       "All 80 registers equal zlk.ini; the unit's three blocks hold their checksums."},
      // A sum of 0 fails even where the checksum word says 0.
      {"a block summing to 0",
       {{"ADR_2800", "57041"}, {"ADR_280f", "0"}},
       {},
       {false, true, true},
       {true, true, true},
       {{0x2800, Verdict::kDiffers}, {0x280F, Verdict::kFileChecksumFails}},
       "The file's ACT1 block fails its checksum. 1 register differs from zlk.ini."},
      {"every block",
       {{"ADR_280f", "1"}, {"ADR_282f", "1"}, {"ADR_284f", "1"}},
       {},
       {false, false, false},
       {true, true, true},
       {{0x280F, Verdict::kFileChecksumFails},
        {0x282F, Verdict::kFileChecksumFails},
        {0x284F, Verdict::kFileChecksumFails}},
       "The file's ACT1, ACT2 and MOT blocks fail their checksums. All 72 written registers "
       "match zlk.ini; the unit's three blocks hold their checksums."},
      // The file a faithful copy of a unit whose own MOT block fails.
      {"the unit's block failing as well",
       {{"ADR_284f", "1"}},
       {{0x284F, 1}},
       {true, true, false},
       {true, true, false},
       {{0x284F, Verdict::kBothChecksumsFail}},
       "The file's MOT block fails its checksum. All 80 registers equal zlk.ini; the unit's "
       "MOT block fails its checksum."},
  };
  for (const Case& c : cases) {
    // Names the case on every failure in this iteration, since the checks below carry no `<<
    // c.name`.
    SCOPED_TRACE(c.name);
    Rig rig;
    sim::Scenario unit;
    // Starts from the default registers and overlays the case's writes. The unit is then the one
    // the edited backup was taken from.
    unit.registers = sim::DefaultRegisters();
    for (const auto& [address, word] : c.unit) unit.registers[address] = word;
    rig.Attach(unit);
    rig.files.SetContents(kIniPath, EditedBackup(c.edits));
    const std::string fileBefore = rig.files.Contents(kIniPath);
    const Verified v = Verify(rig);

    EXPECT_EQ(v.requests, ReadTranscript("verify.txt"));
    EXPECT_EQ(v.rewrites, 0);
    EXPECT_EQ(rig.files.Contents(kIniPath), fileBefore);
    EXPECT_EQ(v.report.fileBlocksHold, c.fileHolds);
    EXPECT_EQ(v.report.blocksHold, c.unitHolds);
    EXPECT_EQ(v.report.summary, c.summary);
    const bool fileSound = c.fileHolds == Holds{true, true, true};
    // The expected result is derived rather than listed. It is kMatches only when every file block
    // and every unit block holds and no row stands out. For example, "a value beyond 16 bits is
    // its low word" gives kMatches, and "the unit's block failing as well" gives kDifferences.
    const bool sound = fileSound && c.unitHolds == Holds{true, true, true} && c.verdicts.empty();
    EXPECT_EQ(v.report.result, sound ? VerifyResult::kMatches : VerifyResult::kDifferences);
    std::vector<std::uint16_t> standingOut;
    for (const auto& [address, verdict] : c.verdicts) {
      standingOut.push_back(address);
      EXPECT_EQ(RowAt(v.report, address).verdict, verdict) << std::hex << address;
    }
    // Compares the map's ascending keys with the report's row order. This holds because rows come
    // in ascending address order.
    EXPECT_EQ(StandingOut(v.report), standingOut);

    // What verify makes of the file is what Post-replacement makes of it: the very file is
    // refused, with nothing written, exactly when one of its blocks fails.
    Rig post;
    // A second rig runs Post-replacement on the same edited file against a new maintenance-part
    // unit. It checks that the write refuses exactly the files that verify flags.
    sim::Scenario newUnit;
    newUnit.registers = sim::NewMaintenancePartRegisters();
    post.Attach(newUnit);
    post.files.SetContents(kIniPath, EditedBackup(c.edits));
    ASSERT_TRUE(ConfirmReplacement(post.link, post.file, post.op));
    Dialog dialog(post, ProcedureKind::kPostReplacement);
    dialog.StartAndFinish();
    EXPECT_EQ(dialog.view.startCaption, fileSound ? "Complete!" : "Fail!");
    // IsWrite over the controller's whole request log: any write at all exists only when every
    // file block holds.
    EXPECT_EQ(std::ranges::any_of(post.controller->Requests(), IsWrite), fileSound);
  }
}

// The verdicts and summary as the text report and the JSON document carry them.
TEST(Verify, FileBlockFailingItsChecksumInTheReports) {
  Rig rig;
  rig.Attach();
  // The file's ACT2 checksum word says 1 while the unit still holds the sum of its own block.
  rig.files.SetContents(kIniPath, EditedBackup({{"ADR_282f", "1"}}));
  const VerifyReport report = Verify(rig).report;
  const std::string text = VerifyReportText(report);
  EXPECT_NE(text.find("Result:         The file's ACT2 block fails its checksum. All 72 written "
                      "registers match zlk.ini; the unit's three blocks hold their checksums.\n"
                      "Unit checksums: ACT1 holds, ACT2 holds, MOT holds\n"
                      "File checksums: ACT1 holds, ACT2 fails, MOT holds\n\n"),
            std::string::npos)
      << text;
  // The '*' marks a row that stands out. The file column shows the file's text "1" and the unit
  // column shows the unit's word in decimal.
  EXPECT_NE(text.find("\n* ACT2   0x282F   ADR_282f  1      26136  checksum, the unit's block "
                      "holds, the file's fails\n"),
            std::string::npos)
      << text;
  const std::string json = VerifyReportJson(report);
  const Json document = Parsed(json);
  EXPECT_EQ(document.value("result", Json()), "differences") << json;
  EXPECT_EQ(document.value("fileBlocks", Json()),
            Json({{"ACT1", true}, {"ACT2", false}, {"MOT", true}}))
      << json;
  // In the JSON, "file" is the file's text as a string while "unit" is a number. "standsOut"
  // carries what StandsOut gives for the row.
  EXPECT_EQ(ElementWith(document.value("registers", Json()), "key", "ADR_282f"),
            Json({{"block", "ACT2"},
                  {"address", "0x282F"},
                  {"key", "ADR_282f"},
                  {"file", "1"},
                  {"unit", 26136},
                  {"role", "checksum"},
                  {"verdict", "checksum, the unit's block holds, the file's fails"},
                  {"standsOut", true}}))
      << json;
}

// The file is judged before the controller is asked, so even a check that ends early says
// which of the file's blocks fails.
TEST(Verify, FileBlockFailingLeadsEverySummary) {
  // Only the ACT1 checksum word is changed, so that block alone fails on the file side.
  const std::string corrupt = EditedBackup({{"ADR_280f", "1"}});
  // No controller is attached at all. The summary still starts with the file's failing block.
  Rig none;
  none.files.SetContents(kIniPath, corrupt);
  EXPECT_EQ(Verify(none).report.summary,
            "The file's ACT1 block fails its checksum. Controller is not connected.");

  Rig stopping;
  sim::Scenario s;
  s.silentFromTransaction = 1 + 40;
  stopping.Attach(s);
  stopping.files.SetContents(kIniPath, corrupt);
  const Verified v = Verify(stopping);
  EXPECT_EQ(v.report.result, VerifyResult::kStoppedAnswering);
  EXPECT_EQ(v.report.summary,
            "The file's ACT1 block fails its checksum. The unit stopped answering after 40 of 80 "
            "registers.");
  // 0x280F lies within the first 40 registers, so it was read before the silence and keeps its
  // file-checksum verdict.
  EXPECT_EQ(RowAt(v.report, 0x280F).verdict, Verdict::kFileChecksumFails);

  Rig missing;
  missing.Attach();
  // One missing key makes the file unusable, so no request goes to the controller. The block
  // failure still leads the summary.
  missing.files.SetContents(kIniPath,
                            EditedBackup({{"ADR_280f", "1"}, {"ADR_2840", std::nullopt}}));
  const Verified m = Verify(missing);
  EXPECT_EQ(m.report.result, VerifyResult::kFileProblem);
  EXPECT_EQ(m.report.summary,
            "The file's ACT1 block fails its checksum. zlk.ini is missing keys: [MOT] ADR_2840.");
  EXPECT_TRUE(m.requests.empty());
}

// A missing, sectionless or incomplete file ends the check before the bus is touched. There are no
// rows, no requests, no opened port and no message, and the file is neither created nor changed.
TEST(Verify, FileProblemsSayWhichAndLeaveTheControllerAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> contents;
    std::string summary;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "zlk.ini is not found: /site/zlk.ini"},
      {"no model sections", "[BASE_PARAMETER]\r\nADR_500e=1\r\n",
       "zlk.ini is not found: /site/zlk.ini"},
      {"keys missing",
       EditedBackup(
           {{"ADR_2813", std::nullopt}, {"ADR_2814", std::nullopt}, {"ADR_2840", std::nullopt}}),
       "zlk.ini is missing keys: [ACT2] ADR_2813, ADR_2814; [MOT] ADR_2840."},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Attach();
    // For the "no file" case nothing is stored, so Exists must stay false afterwards.
    if (c.contents) rig.files.SetContents(kIniPath, *c.contents);
    const Verified v = Verify(rig);
    EXPECT_EQ(v.report.result, VerifyResult::kFileProblem) << c.name;
    EXPECT_EQ(v.report.summary, c.summary) << c.name;
    EXPECT_TRUE(v.report.rows.empty()) << c.name;
    EXPECT_TRUE(v.requests.empty()) << c.name;
    EXPECT_EQ(rig.bus.OpenCount(), 0) << c.name;
    EXPECT_TRUE(rig.op.shown.empty()) << c.name;
    EXPECT_EQ(rig.files.Exists(kIniPath), c.contents.has_value()) << c.name;
  }
}

// A file at another path is read from that path. Its summary names the file's base name, and
// kIniPath is never created.
TEST(Verify, AnotherFileThanZlkIniIsReadAndNamed) {
  Rig rig;
  rig.Attach();
  const std::string copy = "/site/history/zlk-2026-12-01.ini";
  // The same two edits as the "model data of another unit" case, minus the edit to 0x2810, so only
  // 0x2830 differs.
  rig.files.SetContents(copy, EditedBackup({{"ADR_2830", "0"}, {"ADR_284f", "61649"}}));
  const Verified v = Verify(rig, copy);
  EXPECT_EQ(v.report.path, copy);
  EXPECT_EQ(v.report.summary, "1 register differs from zlk-2026-12-01.ini.");
  EXPECT_FALSE(rig.files.Exists(kIniPath));

  Rig missing;
  missing.Attach();
  // The not-found summary gives the base name followed by the full path.
  EXPECT_EQ(Verify(missing, copy).report.summary,
            "zlk-2026-12-01.ini is not found: /site/history/zlk-2026-12-01.ini");
}

TEST(Verify, NoControllerSeveralOrNoMotorUnitSayItAsTheProceduresDo) {
  // Zero or two controllers on the bus both count as not connected. The operator gets one OK
  // message with the procedures' text, and no port stays open.
  for (int controllers : {0, 2}) {
    Rig rig;
    // Each extra controller sits on its own port, 3 and then 4.
    for (int i = 0; i < controllers; ++i) rig.bus.Attach({}, 3 + i);
    rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    const Verified v = Verify(rig);
    EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kControllerNotConnected)}) << controllers;
    EXPECT_EQ(v.report.result, VerifyResult::kNotConnected);
    EXPECT_EQ(v.report.summary, "Controller is not connected.");
    EXPECT_TRUE(v.report.rows.empty());
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
  Rig rig;
  // The controller reports this condition code, which the check reads as no motor unit attached.
  rig.Attach(WithRegister(regs::kConditionCode, 0x3207));
  rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  const Verified v = Verify(rig);
  // Only the condition-code read, the transcript's first request, is sent before the check stops.
  EXPECT_EQ(v.requests, std::vector<std::string>{ReadTranscript("verify.txt")[0]});
  EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kNoMotorUnit)});
  EXPECT_EQ(v.report.result, VerifyResult::kNoMotorUnit);
  EXPECT_EQ(v.report.summary, "Motor unit is not connected to the controller.");
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

// The saved report and the JSON document, byte for byte, for a unit with one write not taken.
TEST(VerifyReportFormat, TextAndJsonOfOneDifference) {
  // A unit with one write not taken yields one differing row. The text and JSON reports are
  // compared with saved fixtures.
  Rig rig;
  ReplaceAndWrite(rig);
  WriteNotTaken(*rig.controller, 0x2834, 0x0001);
  VerifyReport report = Verify(rig).report;
  report.toolVersion = "9.9.9";  // the fixtures outlive version bumps
  EXPECT_EQ(VerifyReportText(report), ReadTextFile("verify_report.txt"));
  // Compared as parsed documents first, so a content mismatch shows apart from layout. The next
  // line then requires the exact bytes.
  EXPECT_EQ(Parsed(VerifyReportJson(report)), Parsed(ReadTextFile("verify_report.json")));
  EXPECT_EQ(VerifyReportJson(report), ReadTextFile("verify_report.json"));
}

TEST(VerifyReportFormat, ReportsThatEndBeforeTheTable) {
  Rig rig;
  // Neither a controller nor a file is attached. The report stops at the file problem, with no
  // table and no controller asked.
  VerifyReport report = Verify(rig).report;
  report.toolVersion = "9.9.9";
  EXPECT_EQ(VerifyReportText(report),
            "Quensel 9.9.9 - Verify against zlk.ini\n"
            "Time:           2026-12-15 14:05:09 UTC\n"
            "Controller:     not asked: the data file is missing or incomplete\n"
            "File:           /site/zlk.ini\n"
            "Result:         zlk.ini is not found: /site/zlk.ini\n"
            "Unit checksums: ACT1 not read, ACT2 not read, MOT not read\n"
            "File checksums: ACT1 not read, ACT2 not read, MOT not read\n");
  // Each block maps to null when it was never read. The same object serves both the unit and the
  // file entries.
  const Json noBlocks = {{"ACT1", nullptr}, {"ACT2", nullptr}, {"MOT", nullptr}};
  EXPECT_EQ(Parsed(VerifyReportJson(report)),
            Json({{"tool", "Quensel"},
                  {"version", "9.9.9"},
                  {"time", "2026-12-15T14:05:09Z"},
                  {"file", "/site/zlk.ini"},
                  {"port", nullptr},
                  {"controller", nullptr},
                  {"result", "file problem"},
                  {"summary", "zlk.ini is not found: /site/zlk.ini"},
                  {"unitBlocks", noBlocks},
                  {"fileBlocks", noBlocks},
                  {"registers", Json::array()}}));
  // A member a line; the empty list of registers on its key's line.
  EXPECT_EQ(VerifyReportJson(report),
            "{\n"
            "  \"tool\": \"Quensel\",\n"
            "  \"version\": \"9.9.9\",\n"
            "  \"time\": \"2026-12-15T14:05:09Z\",\n"
            "  \"file\": \"/site/zlk.ini\",\n"
            "  \"port\": null,\n"
            "  \"controller\": null,\n"
            "  \"result\": \"file problem\",\n"
            "  \"summary\": \"zlk.ini is not found: /site/zlk.ini\",\n"
            "  \"unitBlocks\": {\"ACT1\": null, \"ACT2\": null, \"MOT\": null},\n"
            "  \"fileBlocks\": {\"ACT1\": null, \"ACT2\": null, \"MOT\": null},\n"
            "  \"registers\": []\n"
            "}\n");
}

// Outside texts cannot forge a line of the report or reach a terminal as a control sequence:
// a serial, a folder name and a file value with line breaks, escapes and a byte that is not
// UTF-8 are written as the diagnostic log writes them; UTF-8 names stay as they are.
TEST(VerifyReportFormat, OutsideTextsAreEscaped) {
  // A folder name mixing UTF-8 letters, a carriage return, escape and bell bytes, and a byte that
  // is not valid UTF-8.
  const std::string folder = "/site/M\xC3\xBCller\r\x1b]0;x\x07\xff";
  // The expected form writes each control or invalid byte as a backslash escape. It keeps the
  // UTF-8 bytes unchanged.
  const std::string escapedFolder = "/site/M\xC3\xBCller\\r\\x1b]0;x\\x07\\xff";
  // Only control bytes that the report's own lines put there: the line ends.
  const auto noControlBytes = [](const std::string& text) {
    return std::ranges::none_of(text, [](char c) {
      // Cast to unsigned so that bytes of 0x80 and above, such as UTF-8 letters, are not negative
      // and wrongly flagged as below 0x20.
      const auto u = static_cast<unsigned char>(c);
      // DEL, 0x7f, counts as a control byte along with everything below space except the newline.
      return (u < 0x20 && c != '\n') || u == 0x7f;
    });
  };

  Rig rig;
  rig.Attach();
  // The serial text carries a line break and an escape sequence, so it could otherwise forge a
  // report line.
  rig.bus.SetIdentity(0, {"USB serial SN0002\nok:      Controller COM9\x1b[2J", "USB port 1-1"});
  // The file value for 0x2828 ends in an escape sequence. The row is kept by the unit and not
  // compared, so the result stays kMatches.
  rig.files.SetContents(folder + "/zlk.ini", EditedBackup({{"ADR_2828", "2989\x1b[31m"}}));
  VerifyReport report = Verify(rig, folder + "/zlk.ini").report;
  report.toolVersion = "9.9.9";
  ASSERT_EQ(report.result, VerifyResult::kMatches);
  const std::string text = VerifyReportText(report);
  EXPECT_TRUE(noControlBytes(text)) << text;
  // 7 header lines, 1 blank line and 81 table lines. Any line break leaking from the outside texts
  // would raise this count of 89.
  EXPECT_EQ(std::ranges::count(text, '\n'), 7 + 1 + 81);
  for (const std::string& line : std::vector<std::string>{
           "\nController:     COM3, USB serial SN0002\\nok:      Controller COM9\\x1b[2J at USB "
           "port 1-1\n",
           "\nFile:           " + escapedFolder + "/zlk.ini\n",
           "  ADR_2828  2989\\x1b[31m  2989   kept by the unit\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // The same cell in the windows' list.
  EXPECT_EQ(ReportCellsOf(RowAt(report, 0x2828))[3], "2989\\x1b[31m");
  const std::string json = VerifyReportJson(report);
  EXPECT_TRUE(noControlBytes(json)) << json;
  // The JSON text has no raw control bytes, yet it parses back to the original serial. Escaping
  // there preserves the value instead of altering it.
  EXPECT_EQ(Parsed(json).value("controller", Json()),
            "USB serial SN0002\nok:      Controller COM9\x1b[2J at USB port 1-1")
      << json;

  // A path that the summary names.
  Rig missing;
  missing.Attach();
  // The file is missing at that folder, so the escaped path appears in the not-found summary
  // rather than in a File line.
  const std::string gone = VerifyReportText(Verify(missing, folder + "/zlk.ini").report);
  EXPECT_TRUE(noControlBytes(gone)) << gone;
  EXPECT_NE(gone.find("\nResult:         zlk.ini is not found: " + escapedFolder + "/zlk.ini\n"),
            std::string::npos)
      << gone;
}

// The zero time point, the last second of a leap day, and the rigs' fixed report time are each
// formatted as date, time and "UTC".
TEST(VerifyReportFormat, TimesAcrossTheCalendar) {
  const struct {
    UtcTime time;
    const char* text;
  } cases[] = {
      {UtcTime{}, "1970-01-01 00:00:00 UTC"},
      {std::chrono::sys_days{std::chrono::year{2028} / 2 / 29} + 23h + 59min + 59s,
       "2028-02-29 23:59:59 UTC"},
      {ReportTime(), "2026-12-15 14:05:09 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReportTime(c.time), c.text);
}

TEST(JsonText, EscapesQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {R"(USB\VID_1D7A&PID_3100\5&2E1)", R"("USB\\VID_1D7A&PID_3100\\5&2E1")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\r\nb\tc", R"("a\r\nb\tc")"},
      {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"C:\\Users\\M\xC3\xBCller\\zlk.ini", "\"C:\\\\Users\\\\M\xC3\xBCller\\\\zlk.ini\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

// The menu item, caption and columns are compared with their words where they are shown (the
// window tests, the dialog resource script, the report transcript). What a slip in editing
// would break everywhere at once: a saved report must read the same in any editor and code
// page, and every text is one cell or one line of it.
TEST(VerifyMessages, EveryTextIsPrintableAsciiOnOneLine) {
  namespace vt = text::verify;
  // Every text of the verify messages, listed by hand, is checked for printable ASCII.
  std::vector<std::string_view> texts{vt::kMenuItem,
                                      vt::kCaption,
                                      vt::kSaveReport,
                                      vt::kCopyReport,
                                      vt::kDefaultReportName,
                                      vt::kReportNotSaved,
                                      vt::kMissing,
                                      vt::kNotRead,
                                      vt::kMatches,
                                      vt::kDiffers,
                                      vt::kIdentityMatches,
                                      vt::kIdentityDiffers,
                                      vt::kIsMaintenancePart,
                                      vt::kNotMaintenancePart,
                                      vt::kHoldsZero,
                                      vt::kNotZero,
                                      vt::kKeptByUnit,
                                      vt::kChecksumHolds,
                                      vt::kChecksumFails,
                                      vt::kFileChecksumFails,
                                      vt::kBothChecksumsFail,
                                      vt::kRoleWritten,
                                      vt::kRoleModelIdentity,
                                      vt::kRoleMaintenancePart,
                                      vt::kRoleWrittenAsZero,
                                      vt::kRoleKeptByUnit,
                                      vt::kRoleChecksum,
                                      vt::kToolName,
                                      vt::kTitleSeparator,
                                      vt::kTimeLabel,
                                      vt::kControllerLabel,
                                      vt::kFileLabel,
                                      vt::kResultLabel,
                                      vt::kUnitChecksumsLabel,
                                      vt::kFileChecksumsLabel,
                                      vt::kNoController,
                                      vt::kControllerNotAsked,
                                      vt::kBlockHolds,
                                      vt::kBlockFails,
                                      vt::kBlockNotRead,
                                      vt::kStandsOutMark,
                                      vt::kAllEqualPrefix,
                                      vt::kAllWrittenMatchPrefix,
                                      vt::kRegistersDiffer,
                                      vt::kRegisterDiffers,
                                      vt::kAllBlocksHold,
                                      vt::kUnitsPrefix,
                                      vt::kBlockFailsSuffix,
                                      vt::kBlocksFailSuffix,
                                      vt::kFilesPrefix,
                                      vt::kStoppedPrefix,
                                      vt::kStoppedSuffix,
                                      vt::kFileNotFound,
                                      vt::kFileMissingKeys,
                                      vt::kControllerNotConnected,
                                      vt::kNoMotorUnit,
                                      vt::kResultMatches,
                                      vt::kResultDifferences,
                                      vt::kResultStopped,
                                      vt::kResultFileProblem,
                                      vt::kResultNotConnected,
                                      vt::kResultNoMotorUnit};
  // The column headings are appended so they are checked the same way.
  texts.insert(texts.end(), vt::kColumns.begin(), vt::kColumns.end());
  for (std::string_view t : texts) {
    EXPECT_FALSE(t.empty());
    // Plain char may be signed, so any byte of 0x80 or above is negative here and fails the lower
    // bound. Non-ASCII bytes are caught whatever the platform's char signedness.
    for (char c : t) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "not printable ASCII in: " << t;
  }
}

// The verify report ends with two of the procedures' texts, told on one line.
TEST(Messages, VerifyEndingsAreTheProceduresWords) {
  // The verify texts must equal the procedures' own wording, so a report and a message box say the
  // same thing.
  EXPECT_EQ(text::verify::kControllerNotConnected, text::kControllerNotConnected);
  // Only the procedures' text up to its first "\r\n" is compared, the one line the report carries.
  // If the text has no "\r\n", find returns npos and the whole text is compared.
  EXPECT_EQ(text::verify::kNoMotorUnit,
            text::kNoMotorUnit.substr(0, text::kNoMotorUnit.find("\r\n")));
}

}  // namespace
}  // namespace quensel::testing
