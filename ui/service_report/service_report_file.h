#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_store.h"
#include "platform/wall_clock.h"
#include "procedures/operator.h"
#include "procedures/session.h"
#include "record/exchange.h"

// The service report as a face writes it: the journal beside the data file read, its latest
// exchange reported as one HTML file in the history folder (or where the operator names),
// never over another file. The same for both windows and quensel-cli.
namespace quensel {

// "zlk-20261218-101500-report.html": the name of a report written at `time`, the `suffix`-th
// of that second ("-2", "-3", ... from the second on), sorting with the history's copies.
std::string ServiceReportName(const LocalTime& time, int suffix);

struct SavedServiceReport {
  std::optional<record::Exchange> exchange;  // the exchange the journal tells of
  std::string path;                          // where the report was written; empty if not
  // Why nothing was written, in plain words for the operator; empty once written.
  std::string problem;
  // The journal lines skipped as torn, foreign or edited, for the caller to tell.
  std::vector<std::string> notes;
};

struct ServiceReportPlace {
  std::string dataPath;              // the run's data file
  std::optional<std::string> named;  // --out FILE; nullopt: a new name in the history
  std::string computer;              // this computer's name, for the report
};

// Reads the journal, picks its latest exchange and writes its report: into the history
// folder under ServiceReportName, or as `place.named`, which must not exist yet. With no
// journal, no backup in it, or a file that cannot be written, nothing is written and
// `problem` says why.
SavedServiceReport SaveServiceReport(FileStore& files, WallClock& clock,
                                     const ServiceReportPlace& place);

// What a window tells when the report is written but no browser takes it.
std::string ServiceReportNotOpened(const std::string& path, const std::string& why);

// Opens a written report; nullopt once a browser has it, or why not.
using ReportOpener = std::function<std::optional<std::string>(const std::string& path)>;

// The window menu's "Service report...", the same in both windows: the report of the
// session's folder, naming `computer`, written and opened with `open`; `op` is told why
// nothing was written, or where the report lies when no browser takes it. Skipped journal
// lines go to the log.
void ShowServiceReport(Session& session, const std::string& computer, const ReportOpener& open,
                       OperatorMessages& op);

// The application icon as a PNG, shown inline at the top of the report.
std::string_view ApplicationIconPng();

}  // namespace quensel
