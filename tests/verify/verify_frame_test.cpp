// The verify dialog's logic, which both window backends forward to: which file, the check,
// the rows as shown, and the report saved or copied.
#include "verify/verify_frame.h"

#include "record/journal_line.h"
#include "tests/procedures/procedure_rig.h"
#include "tests/verify/report_time.h"
#include "verify/verify_messages.h"

namespace quensel::testing {
namespace {

using namespace std::chrono_literals;

// A verify dialog that records what the frame shows, and answers its file dialogs as told.
class RecordingVerifyView : public VerifyView {
 public:
  explicit RecordingVerifyView(ScriptedOperator& op) : op_(op) {}
  Answer Show(const Message& message) override { return op_.Show(message); }
  void ShowDataFile(std::string_view path) override { dataFile = path; }
  void ShowSummary(std::string_view text) override {
    summary = text;
    reportActionsAtSummary = reportActions;
    rowsAtSummary = rows.size();
    if (onSummary) onSummary();
  }
  void ShowRows(const std::vector<VerifyRowCells>& shown) override { rows = shown; }
  void EnableReportActions(bool enabled) override { reportActions = enabled; }
  std::optional<std::string> ChooseDataFile(const std::string& current) override {
    offeredDataFile = current;
    return chosenDataFile;
  }
  std::optional<std::string> ChooseReportFile(const std::string& suggested) override {
    offeredReportFile = suggested;
    return chosenReportFile;
  }
  void CopyToClipboard(const std::string& text) override { clipboard = text; }

  std::string dataFile, summary, offeredDataFile, offeredReportFile, clipboard;
  std::vector<VerifyRowCells> rows;
  bool reportActions = true;
  // The dialog as it stood when the summary last changed.
  bool reportActionsAtSummary = false;
  std::size_t rowsAtSummary = 0;
  std::optional<std::string> chosenDataFile, chosenReportFile;
  std::function<void()> onSummary;

 private:
  ScriptedOperator& op_;
};

struct VerifyRig {
  VerifyRig() {
    files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    SetReportTime(wallClock);
  }

  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  sim::MemoryFileStore files{kSiteDir};
  RecordingLog log;
  sim::SetWallClock wallClock;
  Layers layers{clock, bus, bus, files, log, CodePage::Utf8(), wallClock};
  Session session{layers};
  ScriptedOperator op;
  RecordingVerifyView view{op};
  VerifyFrame frame{session, view};
};

// The check's record is in the journal when its summary comes up; a journal that cannot be
// written leaves the summary as it is and is told in a box after it.
TEST(VerifyFrame, RecordsTheCheckBeforeItsSummaryAndWarnsAfterItWhenTheJournalFails) {
  for (const bool appends : {true, false}) {
    SCOPED_TRACE(appends);
    VerifyRig rig;
    rig.session.KeepJournal({record::Face::kWin32, "anna", "service-laptop-7"});
    rig.bus.Attach();
    rig.files.FailAppends(!appends);
    const std::string journal = "/site/zlk-history/journal.jsonl";
    std::size_t recordsAtSummary = 99;
    rig.view.onSummary = [&] {
      recordsAtSummary = record::ReadJournal(rig.files.Contents(journal)).records.size();
    };
    std::string summaryAtWarning;
    rig.op.onShow = [&](const Message&) { summaryAtWarning = rig.view.summary; };
    rig.frame.OnInit();
    rig.frame.OnStart();

    EXPECT_EQ(recordsAtSummary, appends ? 1u : 0u);
    EXPECT_NE(rig.view.summary.find("zlk.ini"), std::string::npos) << rig.view.summary;
    if (appends) {
      EXPECT_TRUE(rig.op.shown.empty());
      const auto records = record::ReadJournal(rig.files.Contents(journal)).records;
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].procedure, record::Procedure::kVerify);
      EXPECT_EQ(records[0].outcome, record::Outcome::kComplete);
      ASSERT_TRUE(records[0].verify.has_value());
      EXPECT_EQ(records[0].verify->summary, rig.view.summary);
      EXPECT_TRUE(records[0].verify->everythingMatches);
    } else {
      EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kJournalCannotBeWritten)});
      EXPECT_EQ(summaryAtWarning, rig.view.summary);
    }
  }
}

TEST(VerifyFrame, OpensOnZlkIniWithNothingToReport) {
  VerifyRig rig;
  rig.frame.OnInit();
  EXPECT_EQ(rig.view.dataFile, kIniPath);
  EXPECT_TRUE(rig.view.rows.empty());
  EXPECT_FALSE(rig.view.reportActions);
  rig.frame.OnSave();
  rig.frame.OnCopy();
  EXPECT_TRUE(rig.view.offeredReportFile.empty());
  EXPECT_TRUE(rig.view.clipboard.empty());
}

TEST(VerifyFrame, ShowsEveryRowDifferencesFirstAndTheSummary) {
  VerifyRig rig;
  auto& unit = rig.bus.Attach();
  // One register of the unit no longer as backed up; the controller keeps its checksum.
  const std::uint16_t was = unit.Register(0x2834);
  unit.SetRegister(0x2834, static_cast<std::uint16_t>(was + 1));
  unit.SetRegister(0x284F, static_cast<std::uint16_t>(unit.Register(0x284F) + 1));
  rig.frame.OnInit();
  rig.frame.OnStart();
  ASSERT_EQ(rig.view.rows.size(), 80u);
  EXPECT_TRUE(rig.view.rows[0].standsOut);
  EXPECT_EQ(rig.view.rows[0].cells[2], "ADR_2834");
  EXPECT_EQ(rig.view.rows[0].cells[4], std::to_string(was + 1));
  EXPECT_FALSE(rig.view.rows[1].standsOut);
  EXPECT_EQ(rig.view.rows[1].cells[2], "ADR_2800");
  EXPECT_EQ(rig.view.summary, rig.frame.report()->summary);
  EXPECT_NE(rig.view.summary.find("1 register differs from zlk.ini"), std::string::npos)
      << rig.view.summary;
  EXPECT_TRUE(rig.view.reportActions);
  EXPECT_FALSE(rig.bus.AnyPortOpen());
  // The summary, which says that the check has ended, is the check's last change.
  EXPECT_TRUE(rig.view.reportActionsAtSummary);
  EXPECT_EQ(rig.view.rowsAtSummary, 80u);
}

// Both windows draw what the frame gives them: a file whose block fails its checksum, with
// a unit that matches every register of it, is a difference that comes first in the list.
TEST(VerifyFrame, AFileBlockFailingItsChecksumIsShownAsADifference) {
  VerifyRig rig;
  rig.bus.Attach();
  std::string file = ReadTextFile("backup.ini");
  const std::string sound = "ADR_282f=26136";
  file.replace(file.find(sound), sound.size(), "ADR_282f=26137");
  rig.files.SetContents(kIniPath, file);
  rig.frame.OnInit();
  rig.frame.OnStart();
  ASSERT_EQ(rig.view.rows.size(), 80u);
  EXPECT_EQ(rig.view.rows[0],
            (VerifyRowCells{{"ACT2", "0x282F", "ADR_282f", "26137", "26136",
                             "checksum, the unit's block holds, the file's fails"},
                            true}));
  EXPECT_FALSE(rig.view.rows[1].standsOut);
  EXPECT_EQ(rig.view.summary,
            "The file's ACT2 block fails its checksum. All 72 written registers match zlk.ini; "
            "the unit's three blocks hold their checksums.");
  EXPECT_EQ(rig.frame.report()->result, VerifyResult::kDifferences);
  EXPECT_NE(VerifyReportText(*rig.frame.report()).find("File checksums: ACT1 holds, ACT2 fails"),
            std::string::npos);
}

TEST(VerifyFrame, AnotherFileChosenIsTheOneCompared) {
  VerifyRig rig;
  rig.bus.Attach();
  const std::string copy = "/site/zlk-history/zlk-20261215-140509-backup.ini";
  rig.files.SetContents(copy, ReadTextFile("backup.ini"));
  rig.frame.OnInit();
  rig.view.chosenDataFile = copy;
  rig.frame.OnChooseFile();
  EXPECT_EQ(rig.view.offeredDataFile, kIniPath);
  EXPECT_EQ(rig.view.dataFile, copy);
  rig.frame.OnStart();
  EXPECT_EQ(rig.frame.report()->path, copy);
  EXPECT_NE(rig.view.summary.find("zlk-20261215-140509-backup.ini"), std::string::npos)
      << rig.view.summary;

  // Cancelling the file dialog keeps the file and the report.
  rig.view.chosenDataFile.reset();
  rig.frame.OnChooseFile();
  EXPECT_EQ(rig.view.dataFile, copy);
  EXPECT_TRUE(rig.frame.report().has_value());
}

// The dialog opens on the run's data file, named when the session was made: a file dialog
// that has changed the current directory since (the Windows one may) moves it nowhere.
TEST(VerifyFrame, OpensOnTheRunsFileWhereverTheCurrentDirectoryHasGone) {
  VerifyRig rig;
  rig.bus.Attach();
  rig.files.SetCurrentDirectory("/site/zlk-history");
  rig.frame.OnInit();
  EXPECT_EQ(rig.view.dataFile, kIniPath);
  rig.frame.OnStart();
  EXPECT_EQ(rig.frame.report()->path, kIniPath);
  EXPECT_EQ(rig.frame.report()->result, VerifyResult::kMatches) << rig.view.summary;
}

TEST(VerifyFrame, TheReportIsSavedWhereChosenOrCopied) {
  VerifyRig rig;
  rig.bus.Attach();
  rig.frame.OnInit();
  rig.frame.OnStart();
  const std::string text = VerifyReportText(*rig.frame.report());

  rig.frame.OnSave();  // the save dialog cancelled: nothing written
  EXPECT_EQ(rig.view.offeredReportFile, "/site/verify-report.txt");
  EXPECT_FALSE(rig.files.Exists("/site/verify-report.txt"));

  rig.view.chosenReportFile = "/site/report.txt";
  rig.frame.OnSave();
  EXPECT_EQ(rig.files.Contents("/site/report.txt"), text);
  EXPECT_TRUE(rig.op.shown.empty());

  rig.frame.OnCopy();
  EXPECT_EQ(rig.view.clipboard, text);
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("backup.ini"));  // never written
}

TEST(VerifyFrame, AReportThatCannotBeWrittenIsToldAndLogged) {
  VerifyRig rig;
  rig.bus.Attach();
  rig.frame.OnInit();
  rig.frame.OnStart();
  rig.files.FailRewritesFrom(0);
  rig.view.chosenReportFile = "/site/report.txt";
  rig.frame.OnSave();
  EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::verify::kReportNotSaved)});
  ASSERT_FALSE(rig.log.lines.empty());
  EXPECT_NE(rig.log.lines.back().find("/site/report.txt"), std::string::npos)
      << rig.log.lines.back();
}

}  // namespace
}  // namespace quensel::testing
