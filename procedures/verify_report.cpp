/*
 * Renders a VerifyReport twice over: as a text report for people and as a JSON object for
 * programs. Both use the same fields: the controller's port and identity, the data file's path,
 * the summary, whether each model block's checksum holds in the unit and in the file, and one row
 * per register. The text form escapes control characters in strings that come from outside and
 * lines the register table up by its widest cells. The JSON form leaves quoting to JsonString,
 * writes null where the text shows a placeholder, and adds each register's role and standsOut
 * flag.
 */
#include "procedures/verify_report.h"

#include <algorithm>
#include <cstdio>

#include "data/register_map.h"
#include "json/json_text.h"
#include "platform/escaped_text.h"
#include "procedures/verify_messages.h"

namespace quensel {

namespace {

namespace vt = text::verify;

// 0x followed by four upper-case hex digits: 0x2813 stays "0x2813" and 0x1F becomes "0x001F".
// Eight bytes hold the six characters and the terminator.
std::string Hex4(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
  return text;
}

std::string ControllerText(const VerifyReport& report) {
  // Only port 0 with an empty identity counts as no controller. Port 0 with an identity prints
  // "COM0, " followed by the identity.
  if (report.port == 0 && report.controllerIdentity.empty()) return std::string(vt::kNoController);
  std::string text = "COM" + std::to_string(report.port);
  if (!report.controllerIdentity.empty()) text += ", " + report.controllerIdentity;
  return text;
}

std::string_view BlockHoldText(const std::optional<bool>& holds) {
  // An unread block (nullopt) has its own text, distinct from a checksum that fails.
  if (!holds) return vt::kBlockNotRead;
  return *holds ? vt::kBlockHolds : vt::kBlockFails;
}

std::string JsonOptionalBool(const std::optional<bool>& value) {
  // The three states map to null, true and false, so an unread block is not mistaken for one whose
  // checksum fails.
  if (!value) return "null";
  return *value ? "true" : "false";
}

using BlockHolds = std::array<std::optional<bool>, 3>;

std::string ChecksumsText(const BlockHolds& holds) {
  std::string text;
  // holds[i] belongs to the i-th entry of regs::kModelBlocks; each block is named by its section,
  // followed by its state, with blocks separated by commas.
  for (std::size_t i = 0; i < regs::kModelBlocks.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::string(regs::kModelBlocks[i].section) + " " + std::string(BlockHoldText(holds[i]));
  }
  return text;
}

std::string JsonBlocks(const BlockHolds& holds) {
  std::string text = "{";
  for (std::size_t i = 0; i < regs::kModelBlocks.size(); ++i) {
    // One member per block, keyed by its section name, in the order of regs::kModelBlocks.
    text += (i > 0 ? ", " : "") + JsonString(regs::kModelBlocks[i].section) + ": " +
            JsonOptionalBool(holds[i]);
  }
  return text + "}";
}

}  // namespace

ReportCells ReportCellsOf(const VerifyRow& row) {
  // The file's text is escaped because it comes from the data file. A register absent from the
  // file, or not read from the unit, gets the verify texts' placeholder instead of a value.
  return {std::string(row.block),
          Hex4(row.address),
          row.key,
          row.fileText ? EscapeControlCharacters(*row.fileText) : std::string(vt::kMissing),
          row.unit ? std::to_string(*row.unit) : std::string(vt::kNotRead),
          std::string(VerdictText(row.verdict))};
}

std::string FormatReportTime(WallTime time) {
  // Splits the instant into its day and the time since that day's midnight, both on the UTC
  // calendar. For example, 90 seconds after midnight prints 00:01:30.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  // The usual form has 23 characters; the 40-byte buffer leaves room for a year with more than
  // four digits.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string VerifyReportText(const VerifyReport& report) {
  // The heading line holds the tool's name and version, the separator and the caption.
  std::string out = std::string(vt::kToolName) + " " + report.toolVersion +
                    std::string(vt::kTitleSeparator) + std::string(vt::kCaption) + "\n";
  out += std::string(vt::kTimeLabel) + FormatReportTime(report.time) + "\n";
  // The identity, the path and the summary (which may name the path) come from outside: a
  // serial or a folder name must not start a line of its own or move the terminal's cursor.
  out += std::string(vt::kControllerLabel) + EscapeControlCharacters(ControllerText(report)) + "\n";
  out += std::string(vt::kFileLabel) + EscapeControlCharacters(report.path) + "\n";
  out += std::string(vt::kResultLabel) + EscapeControlCharacters(report.summary) + "\n";
  out += std::string(vt::kUnitChecksumsLabel) + ChecksumsText(report.blocksHold) + "\n";
  out += std::string(vt::kFileChecksumsLabel) + ChecksumsText(report.fileBlocksHold) + "\n";
  // Without rows, the report ends after the two checksum lines: no blank line and no header row
  // are written.
  if (report.rows.empty()) return out;

  std::vector<ReportCells> table;
  // Row 0 holds the column headings, so a heading wider than every value sets its column's width.
  // Row r > 0 holds report.rows[r - 1].
  table.push_back({});
  for (std::size_t c = 0; c < vt::kColumns.size(); ++c) table[0][c] = vt::kColumns[c];
  for (const VerifyRow& row : report.rows) table.push_back(ReportCellsOf(row));
  // One width per ReportCells cell. Each width is the longest cell in its column, headings
  // included.
  std::array<std::size_t, 6> width{};
  for (const ReportCells& cells : table) {
    for (std::size_t c = 0; c < cells.size(); ++c) width[c] = std::max(width[c], cells[c].size());
  }

  out += "\n";
  for (std::size_t r = 0; r < table.size(); ++r) {
    // The heading row is never marked; a register row is marked when its verdict stands out.
    const bool mark = r > 0 && StandsOut(report.rows[r - 1].verdict);
    std::string line = mark ? std::string(vt::kStandsOutMark) : std::string();
    // Every line starts with a two-character gutter: the mark, cut or padded to two characters, or
    // two spaces.
    line.resize(2, ' ');
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      line += table[r][c];
      // Each cell but the last is padded to its column's width plus two spaces; the last gets no
      // trailing spaces. For example, with a width of 5, cell "ab" is followed by 5 spaces before
      // the next cell.
      if (c + 1 < table[r].size()) line += std::string(width[c] - table[r][c].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string VerifyReportJson(const VerifyReport& report) {
  auto time = FormatReportTime(report.time);  // "YYYY-MM-DD hh:mm:ss UTC" to ISO 8601
  // Keeps the first 10 characters (the date) and the 8 from index 11 (the clock), joins them with
  // T and ends with Z; " UTC" is dropped.
  time = time.substr(0, 10) + "T" + time.substr(11, 8) + "Z";
  std::string out = "{\n";
  out += "  \"tool\": " + JsonString(vt::kToolName) + ",\n";
  out += "  \"version\": " + JsonString(report.toolVersion) + ",\n";
  out += "  \"time\": " + JsonString(time) + ",\n";
  out += "  \"file\": " + JsonString(report.path) + ",\n";
  // Port 0 and an empty identity each become null independently; the text form joins them into a
  // single "no controller" line.
  out += "  \"port\": " + (report.port == 0 ? std::string("null") : std::to_string(report.port)) +
         ",\n";
  out += "  \"controller\": " +
         (report.controllerIdentity.empty() ? std::string("null")
                                            : JsonString(report.controllerIdentity)) +
         ",\n";
  out += "  \"result\": " + JsonString(ResultText(report.result)) + ",\n";
  out += "  \"summary\": " + JsonString(report.summary) + ",\n";
  out += "  \"unitBlocks\": " + JsonBlocks(report.blocksHold) + ",\n";
  out += "  \"fileBlocks\": " + JsonBlocks(report.fileBlocksHold) + ",\n";
  out += "  \"registers\": [";
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    const VerifyRow& row = report.rows[i];
    // Each register object goes on its own line, indented four spaces. The closing bracket then
    // gets a line of its own, or follows "[" directly when there are no rows.
    out += i > 0 ? ",\n    " : "\n    ";
    // Unlike the text table, the file's text goes in unescaped, with JsonString quoting it, and
    // the role and standsOut flag are added.
    out += "{\"block\": " + JsonString(row.block) +
           ", \"address\": " + JsonString(Hex4(row.address)) + ", \"key\": " + JsonString(row.key) +
           ", \"file\": " + (row.fileText ? JsonString(*row.fileText) : std::string("null")) +
           ", \"unit\": " + (row.unit ? std::to_string(*row.unit) : std::string("null")) +
           ", \"role\": " + JsonString(RoleText(row.role)) +
           ", \"verdict\": " + JsonString(VerdictText(row.verdict)) +
           ", \"standsOut\": " + (StandsOut(row.verdict) ? "true" : "false") + "}";
  }
  out += report.rows.empty() ? "]\n" : "\n  ]\n";
  return out + "}\n";
}

}  // namespace quensel
