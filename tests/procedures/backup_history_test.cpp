// The history beside zlk.ini: every state a backup replaced, and every complete backup, can
// be copied back.
#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

// Another actuator than the default one: ACT1's first word and its checksum moved, so the
// block still holds.
sim::Scenario OtherUnit() {
  sim::Scenario s;
  s.registers = sim::DefaultRegisters();
  s.registers[0x2800] = static_cast<std::uint16_t>(s.registers[0x2800] + 1);
  s.registers[0x280F] = static_cast<std::uint16_t>(s.registers[0x280F] + 1);
  return s;
}

// One site's folder, where units are backed up one after the other.
struct Site {
  // A backup in a fresh dialog against the unit `scenario`, the one unit plugged in; its
  // caption at the end.
  std::string BackUp(sim::Scenario scenario) {
    if (units > 0) rig.bus.Detach(units - 1);
    rig.Attach(std::move(scenario));
    ++units;
    Dialog dialog(rig, ProcedureKind::kBackup);
    dialog.StartAndFinish();
    return dialog.view.startCaption;
  }

  Rig rig;
  int units = 0;
};

std::string WithoutOrigin(const std::string& copy) {
  return copy.substr(0, copy.find("[BACKUP_ORIGIN]\r\n"));
}

TEST(BackupHistory, ABackupAgainstTheWrongUnitCanBeUndoneFromTheHistory) {
  Site site;
  Rig& rig = site.rig;
  rig.wallClock.Set({2026, 5, 1, 8, 0, 0});
  ASSERT_EQ(site.BackUp(OtherUnit()), "Complete!");
  const std::string rightUnit = rig.files.Contents(kIniPath);

  rig.wallClock.Set({2026, 5, 1, 8, 30, 15});
  ASSERT_EQ(site.BackUp({}), "Complete!");  // the wrong unit, over a complete file
  // The run itself is the one without a history.
  EXPECT_EQ(rig.controller->Requests(), ReadTranscript("backup.txt"));
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("backup.ini"));

  const std::map<std::string, std::string> kept = rig.files.FilesIn(kHistoryDir);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : kept) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"zlk-20260501-080000-backup.ini",
                                             "zlk-20260501-083015-backup.ini",
                                             "zlk-20260501-083015-before-backup.ini"}));
  EXPECT_EQ(kept.at("zlk-20260501-083015-before-backup.ini"), rightUnit);
  EXPECT_EQ(WithoutOrigin(kept.at("zlk-20260501-080000-backup.ini")), rightUnit);
  EXPECT_EQ(WithoutOrigin(kept.at("zlk-20260501-083015-backup.ini")), ReadTextFile("backup.ini"));

  // Copied back, the right unit's file serves the post-replacement check again.
  rig.files.SetContents(kIniPath, kept.at("zlk-20260501-083015-before-backup.ini"));
  EXPECT_TRUE(rig.file.ModelBlocksHold());
  EXPECT_EQ(rig.file.Read("ACT1", 0x2800), std::to_string(OtherUnit().registers[0x2800]));
}

TEST(BackupHistory, ABackupThatStopsHalfWayChangesNothingAndKeepsNothing) {
  Site site;
  Rig& rig = site.rig;
  ASSERT_EQ(site.BackUp(OtherUnit()), "Complete!");
  const std::string earlier = rig.files.Contents(kIniPath);
  const std::map<std::string, std::string> keptBefore = rig.files.FilesIn(kHistoryDir);
  rig.wallClock.Set({2026, 5, 2, 7, 0, 0});
  sim::Scenario silent;
  silent.silentFromTransaction = 1 + 80 + 20;  // condition code, the check, then 20 read
  ASSERT_EQ(site.BackUp(silent), "Fail!");

  EXPECT_EQ(rig.files.Contents(kIniPath), earlier);
  EXPECT_EQ(rig.files.FilesIn(kHistoryDir), keptBefore);
}

// A link in the history folder (here to the data file itself) is no kept state: the file
// as it was is still copied before the backup replaces it.
TEST(BackupHistory, ALinkInTheHistoryCountsAsNoKeptCopy) {
  Site site;
  Rig& rig = site.rig;
  ASSERT_EQ(site.BackUp(OtherUnit()), "Complete!");
  const std::string earlier = rig.files.Contents(kIniPath);
  rig.files.SetLink(std::string(kHistoryDir) + "/zlk-link.ini", kIniPath);
  // The copies kept of the earlier backup go, so only the link could stand for it.
  for (const auto& [name, bytes] : rig.files.FilesIn(kHistoryDir)) {
    rig.files.Remove(std::string(kHistoryDir) + "/" + name);
  }
  rig.wallClock.Set({2026, 5, 2, 7, 0, 0});
  ASSERT_EQ(site.BackUp(sim::Scenario{}), "Complete!");
  const std::map<std::string, std::string> kept = rig.files.FilesIn(kHistoryDir);
  ASSERT_EQ(kept.count("zlk-20260502-070000-before-backup.ini"), 1u);
  EXPECT_EQ(kept.at("zlk-20260502-070000-before-backup.ini"), earlier);
}

// Nothing is overwritten that is not kept; and "Complete!" means the backup is kept too.
TEST(BackupHistory, AHistoryThatCannotBeWrittenFailsTheBackup) {
  struct Case {
    const char* name;
    bool earlierFile;
    std::string_view message;  // the history, not the data file, is what failed
  };
  for (const Case& c : {Case{"over an earlier file", true, text::kHistoryCannotBeKept},
                        Case{"into an empty folder", false, text::kBackupCopyCannotBeKept}}) {
    Rig rig;
    const std::string earlier = "[ACT1]\r\nADR_2800=7\r\n";
    if (c.earlierFile) rig.files.SetContents(kIniPath, earlier);
    rig.files.FailNewFiles(true);
    rig.Attach();
    Dialog dialog(rig, ProcedureKind::kBackup);
    dialog.StartAndFinish();

    EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(c.message, Icon::kError)}) << c.name;
    EXPECT_EQ(dialog.view.startCaption, "Fail!") << c.name;
    EXPECT_EQ(rig.controller->requestCount(), 1 + 80 + 80) << c.name;
    EXPECT_FALSE(rig.bus.AnyPortOpen()) << c.name;
    if (c.earlierFile) {
      EXPECT_EQ(rig.files.Contents(kIniPath), earlier) << c.name;
    } else {
      EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("backup.ini")) << c.name;
    }
    EXPECT_TRUE(rig.files.FilesIn(kHistoryDir).empty()) << c.name;
  }
}

}  // namespace
}  // namespace quensel::testing
