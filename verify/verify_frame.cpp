/*
 * Drives the verify dialog's logic. OnInit shows the session's data file with an empty summary and
 * table. OnChooseFile swaps the path and drops any earlier report. OnStart runs the check through
 * RunRecordedVerify, keeps the report and fills the view. OnSave and OnCopy turn the kept report
 * into text and do nothing until OnStart has produced one.
 */
#include "verify/verify_frame.h"

#include <utility>

#include "procedures/run_journal.h"
#include "verify/verify_messages.h"
#include "verify/verify_report.h"

namespace quensel {

namespace {

// The folder part of a path, separator included ("" when there is none).
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

VerifyRowCells CellsOf(const VerifyRow& row) {
  return {ReportCellsOf(row), StandsOut(row.verdict)};
}

record::VerifyFindings FindingsOf(const VerifyReport& report) {
  record::VerifyFindings findings;
  findings.result = std::string(ResultText(report.result));
  findings.summary = report.summary;
  findings.everythingMatches = report.result == VerifyResult::kMatches;
  for (const VerifyRow& row : report.rows) {
    findings.registers.push_back({std::string(row.block), row.address, row.key, row.fileText,
                                  row.unit, std::string(RoleText(row.role)),
                                  std::string(VerdictText(row.verdict)), StandsOut(row.verdict)});
  }
  return findings;
}

VerifyReport RunRecordedVerify(Session& session, DataFileAt file, OperatorMessages& op,
                               Progress& progress, bool& journaled) {
  RunRecord record(session, record::Procedure::kVerify, file.path());
  // RunVerify speaks to the operator through this recorder, and its collected reasons() go into
  // the journal record below.
  ReasonRecorder shown(op);
  VerifyReport report = RunVerify(session, std::move(file), shown, progress);
  // A nonzero port means a controller was reached; the record notes it before it is written.
  if (report.port != 0) record.ControllerOpened();
  // Complete once every register was read and compared, whatever it found.
  const bool compared =
      report.result == VerifyResult::kMatches || report.result == VerifyResult::kDifferences;
  // Stopped answering, a file problem, no controller and no motor unit all record kFail; the
  // record's write result lands in `journaled`.
  journaled = record.Write(compared ? record::Outcome::kComplete : record::Outcome::kFail,
                           shown.reasons(), FindingsOf(report));
  return report;
}

VerifyFrame::VerifyFrame(Session& session, VerifyView& view) : session_(session), view_(view) {}

void VerifyFrame::OnInit() {
  path_ = session_.dataFile().path();
  view_.ShowDataFile(path_);
  view_.ShowSummary({});
  view_.ShowRows({});
  view_.EnableReportActions(false);
}

void VerifyFrame::OnChooseFile() {
  std::optional<std::string> chosen = view_.ChooseDataFile(path_);
  // Cancelling, an empty answer or the same path keeps the current report and table.
  if (!chosen || chosen->empty() || *chosen == path_) return;
  path_ = std::move(*chosen);
  // The old report belongs to the old file, so Save and Copy are disabled until OnStart runs
  // again.
  report_.reset();
  view_.ShowDataFile(path_);
  view_.ShowSummary({});
  view_.ShowRows({});
  view_.EnableReportActions(false);
}

void VerifyFrame::OnStart() {
  Progress progress;  // the dialog shows no bar: the check takes well under a second
  // The run's own file, or the one chosen instead.
  report_ = RunRecordedVerify(session_, session_.dataFile().At(path_), view_, progress, journaled_);
  std::vector<VerifyRowCells> rows;
  for (const VerifyRow& row : SortedForDisplay(report_->rows)) rows.push_back(CellsOf(row));
  view_.ShowRows(rows);
  view_.EnableReportActions(true);
  view_.ShowSummary(report_->summary);  // last: the summary is what says the check has ended
  // The warning comes only after the summary, and only when the record failed and the session asks
  // for a box.
  if (!journaled_ && WarnsOfJournalInABox(session_)) view_.Show(JournalWarning());
}

void VerifyFrame::OnSave() {
  if (!report_) return;
  const std::optional<std::string> target =
      view_.ChooseReportFile(FolderOf(path_) + std::string(text::verify::kDefaultReportName));
  if (!target || target->empty()) return;
  const std::string content = VerifyReportText(*report_);
  // The callback ignores any existing content and supplies the whole report; content outlives the
  // call, so capturing it by reference holds.
  const Expected<Done> written = session_.layers().files.Rewrite(
      *target, [&](const std::optional<std::string>&) { return std::optional(content); });
  if (written) return;
  // The log gets the target and the failure; the operator gets only a generic warning.
  session_.layers().log.Line("Saving the verify report " + *target +
                             " failed: " + Describe(written.failure()));
  view_.Show(Message{std::string(text::verify::kReportNotSaved), Buttons::kOk, Icon::kWarning});
}

void VerifyFrame::OnCopy() {
  if (report_) view_.CopyToClipboard(VerifyReportText(*report_));
}

}  // namespace quensel
