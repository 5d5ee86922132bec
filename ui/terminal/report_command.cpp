/*
 * Runs the report subcommand. It saves the service report and passes its notes on as operator
 * lines. It keeps the exchange JSON and the report path in the report for --json, and otherwise
 * prints the path. A save that yields no path counts as a data-file failure.
 */
#include "ui/terminal/report_command.h"

#include <utility>

#include "platform/escaped_text.h"
#include "record/exchange.h"
#include "ui/service_report/service_report_file.h"

namespace quensel::cli {

ExitStatus RunReportCommand(const CliOptions& options, FileStore& files, WallClock& clock,
                            const std::string& dataFile, const std::string& computer,
                            TerminalOperator& op, Terminal& terminal, Report& report) {
  const SavedServiceReport saved =
      SaveServiceReport(files, clock, ServiceReportPlace{dataFile, options.out, computer});
  // Skipped lines are told, never trusted; the report was made without them.
  for (const std::string& note : saved.notes) op.Line(note);
  // The exchange JSON is stored before the path is checked, so a --json report still carries it
  // when the save fails.
  if (saved.exchange) {
    std::string json = record::ExchangeJson(*saved.exchange);
    if (!json.empty() && json.back() == '\n') json.pop_back();  // a member of the document
    report.exchangeJson = std::move(json);
  }
  if (saved.path.empty()) {
    op.Line("Error: " + saved.problem);
    return ExitStatus::kDataFile;
  }
  report.reportPath = saved.path;
  // With --json the path goes only into the report; otherwise it is printed with its control
  // characters escaped.
  if (!options.json) terminal.Output(EscapeControlCharacters(saved.path) + "\n");
  return ExitStatus::kSuccess;
}

}  // namespace quensel::cli
