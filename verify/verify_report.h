#pragma once

#include <array>
#include <string>

#include "verify/verify.h"

// A verify report written out: as a plain table for a support person (saved as a text
// file, or copied to the clipboard) and as a JSON document for other programs.
namespace quensel {

// One row's cells under text::verify::kColumns, as the table and the windows show them; the
// file's text with its control characters escaped as the diagnostic log escapes them.
using ReportCells = std::array<std::string, 6>;
ReportCells ReportCellsOf(const VerifyRow& row);

// "2026-12-15 14:05:09 UTC"
std::string FormatReportTime(UtcTime time);

// Header lines (title and version, time, controller, file, result, the unit's and the
// file's block checksums), a blank line, then the table as the window lists it: the rows
// that stand out first, each part in address order; those rows are marked "*" in the first
// column. Lines end in LF. The texts from outside (the
// controller's identity, the path, the file's values) are escaped as in the diagnostic log,
// so that none of them can start a line or reach a terminal as a control sequence.
std::string VerifyReportText(const VerifyReport& report);

// One object: tool, version, time (ISO 8601, UTC), file, port, controller, result,
// summary, unitBlocks and fileBlocks (block name to true, false, or null when not read or
// keys are missing), and registers in address order, each with its role and verdict (file
// and unit null when missing or not read). Written by JsonWriter, spaced, a line to each
// member and to each register. Ends in LF.
std::string VerifyReportJson(const VerifyReport& report);

}  // namespace quensel
