// quensel-cli report: the service report of the journal's latest exchange, written as a new
// file and never over another, or nothing written and the operator told why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/run_names.h"
#include "procedures/run_journal.h"
#include "record/exchange.h"
#include "record/journal_line.h"
#include "record/service_report.h"
#include "tests/json_document.h"
#include "tests/record/journal_fixture.h"
#include "tests/ui_terminal/cli_rig.h"
#include "tests/ui_terminal/kept_json.h"
#include "ui/service_report/service_report_file.h"
#include "version/version.h"

namespace quensel::cli::testing {
namespace {

using quensel::testing::Json;
using quensel::testing::Parsed;
using record::Outcome;
using record::Procedure;
using record::fixture::RunOf;

constexpr const char* kHistory = "/site/zlk-history";
// The report the rig's wall clock (2026-03-14 09:26:53) names.
constexpr const char* kReportPath = "/site/zlk-history/zlk-20260314-092653-report.html";

// Builds a five-record exchange: diagnosis, pre-replacement, post-replacement, home adjustment and
// a verify run whose flag is true. The tests below treat it as a full exchange that a report can
// be written for.
std::vector<record::JournalRecord> CompleteExchange() {
  return {RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0),
          RunOf(Procedure::kPreReplacement, Outcome::kComplete, 1),
          RunOf(Procedure::kPostReplacement, Outcome::kComplete, 2),
          RunOf(Procedure::kHomeAdjustment, Outcome::kComplete, 3),
          record::fixture::VerifyRun(true, 4)};
}

std::string JournalOf(const std::vector<record::JournalRecord>& runs) {
  std::string text;
  // Concatenates the lines `record::JournalLine` gives for each record, in order, so the journal
  // text keeps the order of `runs`. An empty vector yields an empty journal.
  for (const record::JournalRecord& run : runs) text += record::JournalLine(run);
  return text;
}

// The report of `runs` as the rig's clock and this computer write it.
std::string ExpectedReport(const std::vector<record::JournalRecord>& runs) {
  // Fills the inputs from the same wall-clock time the rig uses, plus this build's version,
  // computer name and icon. A report written by the command can then be compared byte for byte
  // with this one.
  record::ReportInputs inputs;
  inputs.written.local = {2026, 3, 14, 9, 26, 53};
  inputs.toolVersion = std::string(kVersion);
  inputs.computer = ComputerName();
  inputs.iconPng = std::string(ApplicationIconPng());
  // Dereferences `LatestExchange` without a check, so it is only called with runs that contain an
  // exchange.
  return record::ServiceReportHtml(*record::LatestExchange(runs), inputs);
}

// One row of the table below: the journal to plant, the command line, the expected exit status,
// and the text stderr must end with.
struct NothingWrittenCase {
  std::string name;
  std::optional<std::string> journal;  // nullopt: no journal at all
  std::vector<std::string> args;
  int status;
  std::string errorHas;
};

TEST(QuenselCliReport, WithoutAnExchangeToReportNothingIsWrittenAndItSaysWhy) {
  // Each row fails with status 5. The reasons are no journal file, a diagnosis without a backup, a
  // failed backup, and a journal whose only lines are foreign or cut short.
  const std::vector<NothingWrittenCase> cases{
      {"no journal",
       std::nullopt,
       {"report"},
       5,
       "Error: There is no journal /site/zlk-history/journal.jsonl: no run has been recorded "
       "beside this data file, so there is no exchange to report.\n"},
      {"only a diagnosis",
       JournalOf({RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0)}),
       {"report"},
       5,
       "Error: " + std::string(record::kNoBackup) + "\n"},
      {"a backup that failed",
       JournalOf({RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0),
                  RunOf(Procedure::kPreReplacement, Outcome::kFail, 1)}),
       {"report", "--json"},
       5,
       "Error: " + std::string(record::kNoBackup) + "\n"},
      {"only torn and foreign lines",
       std::string("{\"kind\":\"other\"}\n{\"kind\":\"quen"),
       {"report"},
       5,
       "Error: " + std::string(record::kNoBackup) + "\n"},
  };
  for (const NothingWrittenCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig rig;
    // The nullopt row plants no journal, so the command finds no file at all.
    if (c.journal) rig.files.SetContents(JournalPathFor(kIniPath), *c.journal);
    // Counting files before and after shows the failing command created no file anywhere, not just
    // no report.
    const std::size_t before = rig.files.FileCount();
    EXPECT_EQ(rig.Run(c.args), c.status);
    EXPECT_TRUE(rig.terminal.error.ends_with(c.errorHas)) << rig.terminal.error;
    EXPECT_EQ(rig.files.FileCount(), before);
    // Only the `--json` row has more than one argument. There the JSON document must still be
    // printed, with both the report's path and its exchange null. Plain runs must print nothing on
    // stdout.
    if (c.args.size() > 1) {
      const Json document = Parsed(rig.terminal.output);
      EXPECT_EQ(document.value("report", Json()), Json({{"path", nullptr}, {"exchange", nullptr}}))
          << rig.terminal.output;
    } else {
      EXPECT_EQ(rig.terminal.output, "");
    }
  }
}

TEST(QuenselCliReport, ACompleteExchangeIsReportedInTheHistoryAndItsPathPrinted) {
  CliRig rig;
  rig.files.SetContents(JournalPathFor(kIniPath), JournalOf(CompleteExchange()));
  // The exit status is checked before the file is read, so a failure shows stderr rather than a
  // missing-file comparison.
  ASSERT_EQ(rig.Run({"report"}), 0) << rig.terminal.error;
  EXPECT_EQ(rig.terminal.output, std::string(kReportPath) + "\n");
  EXPECT_EQ(rig.terminal.error, "");
  EXPECT_EQ(rig.files.Contents(kReportPath), ExpectedReport(CompleteExchange()));
  // Writing a report must leave every bus port closed.
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST(QuenselCliReport, NeverOverwritesAReportOrAFileNamedByOut) {
  CliRig rig;
  rig.files.SetContents(JournalPathFor(kIniPath), JournalOf(CompleteExchange()));
  // Another report of the same second is there already, and so is the first "-2".
  rig.files.SetContents(kReportPath, "kept");
  // With the plain name and `-2` both taken, the next free name is `-3`, shown in the check below.
  rig.files.SetContents("/site/zlk-history/zlk-20260314-092653-report-2.html", "kept too");
  ASSERT_EQ(rig.Run({"report"}), 0) << rig.terminal.error;
  EXPECT_EQ(rig.terminal.output, "/site/zlk-history/zlk-20260314-092653-report-3.html\n");
  EXPECT_EQ(rig.files.Contents(kReportPath), "kept");
  EXPECT_EQ(rig.files.Contents("/site/zlk-history/zlk-20260314-092653-report-2.html"), "kept too");
  EXPECT_EQ(rig.files.Contents("/site/zlk-history/zlk-20260314-092653-report-3.html"),
            ExpectedReport(CompleteExchange()));

  // Output is cleared so the check after the second run sees only what that run printed.
  rig.terminal.output.clear();
  rig.files.SetContents("/site/for-the-customer.html", "the customer's copy");
  // A path given by `--out` is never suffixed the way history names are: if it exists, the command
  // fails with status 5 and the file keeps its contents.
  EXPECT_EQ(rig.Run({"report", "--out", "/site/for-the-customer.html"}), 5);
  EXPECT_TRUE(rig.terminal.error.ends_with(
      "Error: The service report is not written: /site/for-the-customer.html exists already, "
      "and is never written over.\n"))
      << rig.terminal.error;
  EXPECT_EQ(rig.files.Contents("/site/for-the-customer.html"), "the customer's copy");
  EXPECT_EQ(rig.terminal.output, "");
}

TEST(QuenselCliReport, OutWritesTheNamedFileAndNothingInTheHistory) {
  CliRig rig;
  rig.files.SetContents(JournalPathFor(kIniPath), JournalOf(CompleteExchange()));
  // The snapshot of the history folder proves that `--out` writes only the named file, not a
  // second copy in the history.
  const auto historyBefore = rig.files.FilesIn(kHistory);
  // Tests the `--out=path` form, where the other test uses a separate argument.
  ASSERT_EQ(rig.Run({"report", "--out=/site/job-4711.html"}), 0) << rig.terminal.error;
  EXPECT_EQ(rig.terminal.output, "/site/job-4711.html\n");
  EXPECT_EQ(rig.files.Contents("/site/job-4711.html"), ExpectedReport(CompleteExchange()));
  EXPECT_EQ(rig.files.FilesIn(kHistory), historyBefore);
}

TEST(QuenselCliReport, JsonGivesThePathAndTheExchangesData) {
  CliRig rig;
  std::vector<record::JournalRecord> runs = CompleteExchange();
  // Replaces the last record with a verify run whose flag is false. The exchange is still
  // reported, but its `verified` field becomes false.
  runs.back() = record::fixture::VerifyRun(false, 4);  // a register differs
  rig.files.SetContents(JournalPathFor(kIniPath), JournalOf(runs) + "{\"torn\":");
  ASSERT_EQ(rig.Run({"report", "--json"}), 0) << rig.terminal.error;
  const std::string& json = rig.terminal.output;
  const Json document = Parsed(json);
  EXPECT_EQ(document.value("command", Json()), "report") << json;
  EXPECT_EQ(document.value("exitStatus", Json()), 0) << json;
  EXPECT_EQ(document.value("filesWritten", Json()), Json({kReportPath})) << json;
  const Json report = document.value("report", Json());
  EXPECT_EQ(report.value("path", Json()), kReportPath) << json;
  const Json exchange = report.value("exchange", Json());
  EXPECT_EQ(exchange.value("verified", Json()), false) << json;
  // The verdict is compared with `VerdictOf` on the same runs, so the JSON must carry that
  // function's text unchanged.
  EXPECT_EQ(exchange.value("verdict", Json()),
            record::VerdictOf(*record::LatestExchange(runs)).text)
      << json;
  // `backup` is 1 here, the value given to `RunOf` for the pre-replacement run, and run index 1 is
  // named "Pre-replacement".
  EXPECT_EQ(exchange.value("backup", Json()), 1) << json;
  ASSERT_EQ(exchange.value("runs", Json()).size(), 5u) << json;
  EXPECT_EQ(exchange["runs"][1].value("procedure", Json()), "Pre-replacement") << json;
  // The torn last line is told, and the report made without it.
  EXPECT_TRUE(rig.terminal.error.starts_with("Journal line 6 skipped: ")) << rig.terminal.error;
  // Keeps the JSON output under the name "report".
  KeepJson("report", json);
}

TEST(QuenselCliReport, OutBelongsToReportAndReportToNoController) {
  CliRig rig;
  // `--out` given to another command is a usage error with status 1, unlike the status 5 of a
  // report that cannot be written.
  EXPECT_EQ(rig.Run({"verify", "--out", "/site/x.html"}), 1);
  EXPECT_TRUE(rig.terminal.error.starts_with("quensel-cli: --out belongs to report\n"))
      << rig.terminal.error;
  rig.terminal.error.clear();
  // With a controller attached, the report still sends it no request and opens no port.
  rig.bus.Attach();
  rig.files.SetContents(JournalPathFor(kIniPath), JournalOf(CompleteExchange()));
  ASSERT_EQ(rig.Run({"report"}), 0);
  EXPECT_TRUE(rig.bus.controller().Requests().empty());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

}  // namespace
}  // namespace quensel::cli::testing
