#pragma once

#include <string>

#include "platform/file_store.h"
#include "platform/wall_clock.h"
#include "ui/terminal/cli_options.h"
#include "ui/terminal/cli_report.h"
#include "ui/terminal/terminal.h"
#include "ui/terminal/terminal_operator.h"

namespace quensel::cli {

// quensel-cli report: the service report of the latest exchange in the journal beside
// `dataFile`, written as a new file; its path on standard output (or, with --json, in
// `report` with the exchange's data). Nothing is written, and the operator is told why, when
// there is no journal, no backup in it, or the file cannot be written (kDataFile).
ExitStatus RunReportCommand(const CliOptions& options, FileStore& files, WallClock& clock,
                            const std::string& dataFile, const std::string& computer,
                            TerminalOperator& op, Terminal& terminal, Report& report);

}  // namespace quensel::cli
