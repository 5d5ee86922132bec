// quensel-cli's runs in the service journal: the terminal face, verify's findings with them,
// and a journal that cannot be written leaving the run's result and exit status alone.
#include <gtest/gtest.h>

#include <functional>

#include "record/journal_line.h"
#include "tests/ui_terminal/cli_rig.h"

namespace quensel::cli::testing {
namespace {

using quensel::testing::ReadTextFile;
using record::Outcome;
using record::Procedure;

// Where the tests expect the CLI to append its journal; Journal() reads this path back, so a
// record written anywhere else shows up as a missing record.
constexpr const char* kJournalPath = "/site/zlk-history/journal.jsonl";

// Sets a signer, which the base rig leaves empty, so that RunCli keeps a journal at all; the face,
// operator and computer given here are what every record is checked to carry.
struct JournalCliRig : CliRig {
  JournalCliRig() { signer = JournalSigner{record::Face::kTerminal, "tech", "bench-pc"}; }
  record::JournalReading Journal() const {
    return record::ReadJournal(files.Contents(kJournalPath));
  }
};

// Attaches a unit with the default registers and puts the backup.ini fixture in place; a value for
// at2804 overwrites that one word on the unit, so verify finds it unlike the file, as with 0x1201
// below.
void AttachWithBackup(CliRig& r, std::optional<std::uint16_t> at2804 = std::nullopt) {
  sim::Scenario s;
  s.registers = sim::DefaultRegisters();
  if (at2804) s.registers[0x2804] = *at2804;
  r.bus.Attach(s);
  r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
}

// Each command, run once against a fresh rig, must leave exactly one journal record with the
// expected exit status, procedure and outcome, and verify findings only for verify.
TEST(CliJournal, EachCommandLeavesOneRecordOfTheTerminalFace) {
  struct Case {
    const char* name;
    std::function<void(CliRig&)> setUp;
    std::vector<std::string> args;
    int status;
    Procedure procedure;
    Outcome outcome;
    std::optional<bool> everythingMatches;  // verify only
  };
  const Case cases[] = {
      {"backup",
       [](CliRig& r) { r.bus.Attach(); },
       {"backup"},
       0,
       Procedure::kPreReplacement,
       Outcome::kComplete,
       std::nullopt},
      {"diagnose",
       [](CliRig& r) { r.bus.Attach(); },
       {"diagnose"},
       0,
       Procedure::kDiagnosis,
       Outcome::kReplaceable,
       std::nullopt},
      {"post-replace, No at the terminal",
       [](CliRig& r) {
         // The new maintenance part with a backup on file; input is marked as a terminal so the
         // CLI asks its question, and the typed "n" declines it, which the case expects as exit
         // status 6 and kStoppedByOperator.
         sim::Scenario s;
         s.registers = sim::NewMaintenancePartRegisters();
         r.bus.Attach(s);
         r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
         r.terminal.inputIsTerminal = true;
         r.terminal.typed = {"n"};
       },
       {"post-replace"},
       6,
       Procedure::kPostReplacement,
       Outcome::kStoppedByOperator,
       std::nullopt},
      {"verify, everything matches",
       [](CliRig& r) { AttachWithBackup(r); },
       {"verify"},
       0,
       Procedure::kVerify,
       Outcome::kComplete,
       true},
      {"verify, one register differs",
       [](CliRig& r) { AttachWithBackup(r, 0x1201); },
       {"verify"},
       2,
       Procedure::kVerify,
       Outcome::kComplete,
       false},
      {"verify, no data file",
       [](CliRig& r) { r.bus.Attach(); },
       {"verify"},
       5,
       Procedure::kVerify,
       Outcome::kFail,
       false},
  };
  // A fresh rig per case, so one case's journal never adds to the next case's single-record check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalCliRig rig;
    c.setUp(rig);
    EXPECT_EQ(rig.Run(c.args), c.status) << rig.terminal.error;
    const record::JournalReading journal = rig.Journal();
    EXPECT_TRUE(journal.notes.empty());
    ASSERT_EQ(journal.records.size(), 1u);
    const record::JournalRecord& r = journal.records[0];
    EXPECT_EQ(r.face, record::Face::kTerminal);
    EXPECT_EQ(r.operatorName, "tech");
    EXPECT_EQ(r.computer, "bench-pc");
    EXPECT_EQ(r.procedure, c.procedure);
    EXPECT_EQ(r.outcome, c.outcome);
    // Verify findings are present exactly when the case expects them; every other case ends here.
    EXPECT_EQ(r.verify.has_value(), c.everythingMatches.has_value());
    if (!r.verify || !c.everythingMatches) continue;
    EXPECT_EQ(r.verify->everythingMatches, *c.everythingMatches);
    std::vector<std::uint16_t> differing;
    for (const auto& reg : r.verify->registers) {
      if (reg.differs) differing.push_back(reg.address);
    }
    // A completed verify compared all 80 registers; the failed one, with no data file, stopped
    // before it.
    if (c.outcome == Outcome::kComplete) {
      EXPECT_EQ(r.verify->registers.size(), 80u);
      // The changed word, and ACT1's checksum, which it no longer holds.
      const std::vector<std::uint16_t> expected = *c.everythingMatches
                                                      ? std::vector<std::uint16_t>{}
                                                      : std::vector<std::uint16_t>{0x2804, 0x280F};
      EXPECT_EQ(differing, expected);
      // A completed verify also records the unit it read; the first model identity word must match
      // the default registers'.
      ASSERT_TRUE(r.unit.has_value());
      EXPECT_EQ(r.unit->modelIdentity[0], std::optional<std::uint16_t>(0x0310));
    } else {
      EXPECT_TRUE(r.verify->registers.empty());  // the controller was not asked
      EXPECT_FALSE(r.unit.has_value());
    }
  }
}

// FailAppends makes every append to the file store fail: the backup must still print Complete,
// write backup.ini and exit 0.
TEST(CliJournal, AJournalThatCannotBeWrittenChangesNeitherTheResultNorTheExitStatus) {
  JournalCliRig rig;
  rig.bus.Attach();
  rig.files.FailAppends(true);
  EXPECT_EQ(rig.Run({"backup"}), 0);
  EXPECT_EQ(rig.terminal.output, "backup: Complete!\n");
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("backup.ini"));
  EXPECT_EQ(rig.terminal.error.find("service journal"), std::string::npos);  // no box's text
  // The failure goes only to the diagnostic log; rfind with position 0 returns 0 only when the
  // last log line begins with that text.
  ASSERT_FALSE(rig.log.lines.empty());
  EXPECT_EQ(rig.log.lines.back().rfind(
                "Writing the record of this run to " + std::string(kJournalPath) + " failed: ", 0),
            0u)
      << rig.log.lines.back();
}

}  // namespace
}  // namespace quensel::cli::testing
