#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/operator.h"
#include "procedures/session.h"
#include "record/journal_record.h"
#include "verify/verify.h"
#include "verify/verify_report.h"

// The verify dialog as logic: which data file, the check, the rows as the window shows
// them, and the report saved or copied. The window side implements VerifyView and
// forwards its buttons to VerifyFrame; every call is made on the user-interface thread.
namespace quensel {

// One row as the report list shows it: the cells under kColumns, and whether it stands out.
struct VerifyRowCells {
  ReportCells cells;
  bool standsOut = false;
  bool operator==(const VerifyRowCells&) const = default;
};
VerifyRowCells CellsOf(const VerifyRow& row);

// What the journal keeps of a report: its result and summary as worded, and every row.
record::VerifyFindings FindingsOf(const VerifyReport& report);

// The check as every face runs it (RunVerify), and its record in the session's journal,
// written before the caller shows the summary. `journaled` is false when the record could
// not be written (the log has been told): the caller then warns after the summary.
VerifyReport RunRecordedVerify(Session& session, DataFileAt file, OperatorMessages& op,
                               Progress& progress, bool& journaled);

class VerifyView : public OperatorMessages {
 public:
  // Show (from OperatorMessages): a message box modal to the verify dialog.

  virtual void ShowDataFile(std::string_view path) = 0;
  virtual void ShowSummary(std::string_view summary) = 0;
  // Replaces the list's rows; the ones that stand out come first.
  virtual void ShowRows(const std::vector<VerifyRowCells>& rows) = 0;
  // Save report and copy report: only once there is a report.
  virtual void EnableReportActions(bool enabled) = 0;
  // The file dialogs; nullopt when cancelled.
  virtual std::optional<std::string> ChooseDataFile(const std::string& current) = 0;
  virtual std::optional<std::string> ChooseReportFile(const std::string& suggested) = 0;
  virtual void CopyToClipboard(const std::string& text) = 0;
};

class VerifyFrame {
 public:
  // `session` and `view` outlive the frame; the reports are stamped by the session's wall
  // clock.
  VerifyFrame(Session& session, VerifyView& view);

  // The data file is the run's (its session's) until another is chosen.
  void OnInit();
  void OnChooseFile();
  // Reads the unit and compares it with the data file; the port is closed afterwards.
  void OnStart();
  void OnSave();
  void OnCopy();

  const std::string& dataPath() const { return path_; }
  const std::optional<VerifyReport>& report() const { return report_; }
  // Whether the last check's record is in the journal (true before any check).
  bool journaled() const { return journaled_; }

 private:
  Session& session_;
  VerifyView& view_;
  std::string path_;
  std::optional<VerifyReport> report_;
  bool journaled_ = true;
};

}  // namespace quensel
