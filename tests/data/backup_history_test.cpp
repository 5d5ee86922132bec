/*
 * Checks how BackupHistory keeps copies of the data file in a folder beside it. The tests use an
 * in-memory file store, a recording log and a wall clock whose time each test sets.
 * KeepBeforeBackup copies the file's bytes as they stand and skips a state already kept.
 * KeepCompleteBackup copies the file and appends a section naming where the backup came from. Both
 * name the copy from the file's stem and the clock's time to the second, add a numeric suffix when
 * that name is taken, and on failure return false and log one line per call.
 */
#include "data/backup_history.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/memory_file_store.h"
#include "sim/set_wall_clock.h"
#include "tests/recording_log.h"

namespace quensel {
namespace {

const std::string kData = "/plant/line4/zlk.ini";
// The history folder is the data file's stem plus "-history", in the same folder as the data file.
const std::string kHistory = "/plant/line4/zlk-history";
// An earlier backup's file as Notepad may have left it: the copy must keep every byte.
const std::string kEarlier = "; unit 7\r\n[ACT1]\r\nADR_2800 = 17\r\n\r\n[ACT2]\nADR_2810=3\n";

class BackupHistoryTest : public ::testing::Test {
 protected:
  sim::MemoryFileStore files{"/plant/line4"};
  testing::RecordingLog log;
  sim::SetWallClock clock{{2026, 3, 4, 9, 5, 7}};
  BackupHistory history{files, log, clock};
  const BackupOrigin origin{"ZLK\\VID_2E8A&PID_000A\\E6614103E7", "COM3"};

  std::map<std::string, std::string> Kept() { return files.FilesIn(kHistory); }
};

TEST_F(BackupHistoryTest, TheFileAsItIsIsKeptByteForByteBeforeABackup) {
  files.SetContents(kData, kEarlier);
  ASSERT_TRUE(history.KeepBeforeBackup(kData));
  // The copy's name joins the stem, the clock's date and time to the second, and "before-backup".
  // Both the CR LF and the lone LF line ends of kEarlier survive unchanged.
  EXPECT_EQ(
      Kept(),
      (std::map<std::string, std::string>{{"zlk-20260304-090507-before-backup.ini", kEarlier}}));
  EXPECT_EQ(files.Contents(kData), kEarlier);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BackupHistoryTest, NoFileMeansNothingToKeep) {
  // A missing data file counts as success and makes no copy.
  ASSERT_TRUE(history.KeepBeforeBackup(kData));
  EXPECT_EQ(files.FileCount(), 0u);
}

TEST_F(BackupHistoryTest, AStateKeptAlreadyIsNotKeptAgain) {
  files.SetContents(kData, kEarlier);
  ASSERT_TRUE(history.KeepBeforeBackup(kData));
  clock.Set({2026, 3, 4, 10, 0, 0});
  // The bytes are the same but the time is later. The check goes by content, so the call succeeds
  // without adding a copy.
  ASSERT_TRUE(history.KeepBeforeBackup(kData));
  EXPECT_EQ(Kept().size(), 1u);

  files.SetContents(kData, kEarlier + "ADR_2811=4\n");  // one byte more is another state
  ASSERT_TRUE(history.KeepBeforeBackup(kData));
  EXPECT_EQ(Kept().size(), 2u);
}

TEST_F(BackupHistoryTest, ATakenNameGetsTheNextSuffixAndNothingIsOverwritten) {
  const std::string first = kHistory + "/zlk-20260304-090507-before-backup.ini";
  files.SetContents(first, "someone else's");
  files.SetContents(kData, "[ACT1]\r\nADR_2800=1\r\n");
  // The first free name is "-2". The second keep in the same second finds "-2" taken as well and
  // uses "-3".
  ASSERT_TRUE(history.KeepBeforeBackup(kData));
  files.SetContents(kData, "[ACT1]\r\nADR_2800=2\r\n");
  ASSERT_TRUE(history.KeepBeforeBackup(kData));

  EXPECT_EQ(Kept(), (std::map<std::string, std::string>{
                        {"zlk-20260304-090507-before-backup.ini", "someone else's"},
                        {"zlk-20260304-090507-before-backup-2.ini", "[ACT1]\r\nADR_2800=1\r\n"},
                        {"zlk-20260304-090507-before-backup-3.ini", "[ACT1]\r\nADR_2800=2\r\n"},
                    }));
}

TEST_F(BackupHistoryTest, ACompleteBackupIsKeptWithWhereItCameFrom) {
  const std::string backup = "[ACT1]\r\nADR_2800=1\r\n[ACT2]\r\nADR_2810=2\r\n";
  files.SetContents(kData, backup);
  ASSERT_TRUE(history.KeepCompleteBackup(kData, origin));
  // The copy gets a [BACKUP_ORIGIN] section after the data, holding the tool, its version, the
  // clock's time, the controller and the port, each line ended by CR LF.
  EXPECT_EQ(Kept(), (std::map<std::string, std::string>{
                        {"zlk-20260304-090507-backup.ini",
                         backup + "[BACKUP_ORIGIN]\r\n"
                                  "TOOL=Quensel\r\n"
                                  "VERSION=1.0.0\r\n"
                                  "TIME=2026-03-04 09:05:07\r\n"
                                  "CONTROLLER=ZLK\\VID_2E8A&PID_000A\\E6614103E7\r\n"
                                  "PORT=COM3\r\n"}}));
  EXPECT_EQ(files.Contents(kData), backup);  // the data file keeps exactly its keys
}

// An identity that cannot stand in a profile line is left out; the backup is still kept.
TEST_F(BackupHistoryTest, AnOriginThatCannotStandInTheFileIsLeftOutAndSaid) {
  files.SetContents(kData, "[ACT1]\r\nADR_2800=1\r\n");
  // A CR LF inside the controller identity would start a new key line in the copy. CONTROLLER is
  // therefore dropped, PORT is still written, and one log line reports it.
  ASSERT_TRUE(history.KeepCompleteBackup(kData, {"ZLK\r\nADR_2800=9", "COM3"}));
  const std::string copy = Kept().at("zlk-20260304-090507-backup.ini");
  EXPECT_EQ(copy.find("CONTROLLER"), std::string::npos);
  EXPECT_NE(copy.find("PORT=COM3\r\n"), std::string::npos);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(BackupHistoryTest, ACopyThatCannotBeKeptFailsAndSaysWhy) {
  files.SetContents(kData, kEarlier);
  // Every new file fails, so the history folder cannot be made. Each call returns false and logs
  // the data path, the folder and the step that failed.
  files.FailNewFiles(true);
  EXPECT_FALSE(history.KeepBeforeBackup(kData));
  EXPECT_FALSE(history.KeepCompleteBackup(kData, origin));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Keeping a copy of " + kData + " in " + kHistory +
                               " failed: making the folder: permission denied",
                           "Keeping a copy of " + kData + " in " + kHistory +
                               " failed: making the folder: permission denied",
                       }));
  // Only the data file remains in the store.
  EXPECT_EQ(files.FileCount(), 1u);
}

TEST_F(BackupHistoryTest, TheFolderLiesBesideTheDataFileWhateverTheSeparator) {
  // The separator in front of the file name is reused, so Windows and Unix paths both work. A file
  // in the root gives a history folder in the root.
  EXPECT_EQ(BackupHistory::FolderFor("/plant/line4/zlk.ini"), "/plant/line4/zlk-history");
  EXPECT_EQ(BackupHistory::FolderFor("C:\\Users\\tech\\zlk.ini"), "C:\\Users\\tech\\zlk-history");
  EXPECT_EQ(BackupHistory::FolderFor("/zlk.ini"), "/zlk-history");
}

}  // namespace
}  // namespace quensel
