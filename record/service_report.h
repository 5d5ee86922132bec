#pragma once

#include <string>
#include <string_view>

#include "record/exchange.h"
#include "record/journal_record.h"

// The service report of an exchange: one self-contained HTML file that the customer can
// sign. No script, nothing fetched; every text from outside escaped.
namespace quensel::record {

struct ReportInputs {
  RunTime written;          // when the report is written
  std::string toolVersion;  // of the program writing it
  std::string computer;     // the name of the computer writing it
  // The application icon as PNG bytes, shown inline; empty for none.
  std::string iconPng;
};

// The report: the verdict at the top, the unit before and after, the timeline of the runs,
// the backup's provenance and the SHA-256 of the kept copies, the latest Verify's table with
// its differences first, the tool version and the computer's name, and blank lines for the
// technician's and the customer's names, date and signature. Prints on A4 and Letter with no
// table row cut between pages.
std::string ServiceReportHtml(const Exchange& exchange, const ReportInputs& inputs);

// `text` safe as HTML character data or an attribute value, valid UTF-8 whatever it holds:
// the HTML special characters as entities, control characters and bytes that are not UTF-8
// as the diagnostic log writes them ("\n", "\x01").
std::string HtmlText(std::string_view text);

}  // namespace quensel::record
