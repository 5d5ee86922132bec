/*
 * Turns a VerifyReport into two forms: a plain-text report for people and a JSON document for
 * programs. The text form is header lines plus a column-aligned table. Both forms share helpers
 * for the block checksum states and the time format. The text table reuses ReportCellsOf, the
 * cells the window shows, and lists rows in SortedForDisplay order, while the JSON keeps
 * report.rows in their given order. Texts from outside are escaped for control characters in the
 * text form; in the JSON form they go to JsonWriter as they are.
 */
#include "verify/verify_report.h"

#include <algorithm>
#include <cstdio>

#include "data/register_map.h"
#include "json/json_writer.h"
#include "platform/escaped_text.h"
#include "protocol/hex_word.h"
#include "verify/verify_messages.h"

namespace quensel {

namespace {

namespace vt = text::verify;

std::string ControllerText(const VerifyReport& report) {
  // Port 0 with no identity means no controller was reached; otherwise port 3 with an identity
  // reads "COM3, " followed by the identity.
  if (report.port == 0 && report.controllerIdentity.empty()) {
    // "not found" would send the technician to the cable for a fault of the file's.
    if (report.result == VerifyResult::kFileProblem) return std::string(vt::kControllerNotAsked);
    return std::string(vt::kNoController);
  }
  std::string text = "COM" + std::to_string(report.port);
  if (!report.controllerIdentity.empty()) text += ", " + report.controllerIdentity;
  return text;
}

// An empty optional means the block was not read, or its keys are missing in the file.
std::string_view BlockHoldText(const std::optional<bool>& holds) {
  if (!holds) return vt::kBlockNotRead;
  return *holds ? vt::kBlockHolds : vt::kBlockFails;
}

using BlockHolds = std::array<std::optional<bool>, 3>;

// holds is indexed like regs::kModelBlocks, giving a line such as "<name> holds, <name> fails,
// <name> not read".
std::string ChecksumsText(const BlockHolds& holds) {
  std::string text;
  for (std::size_t i = 0; i < regs::kModelBlocks.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::string(regs::kModelBlocks[i].section) + " " + std::string(BlockHoldText(holds[i]));
  }
  return text;
}

// Block name to true, false or null.
void WriteBlocks(JsonWriter& json, std::string_view key, const BlockHolds& holds) {
  json.BeginObject(key);
  for (std::size_t i = 0; i < regs::kModelBlocks.size(); ++i) {
    const std::string_view block = regs::kModelBlocks[i].section;
    if (holds[i]) {
      json.Bool(block, *holds[i]);
    } else {
      json.Null(block);
    }
  }
  json.EndObject();
}

// The address goes out as a hex word string; a missing file value or an unread unit value becomes
// null rather than being left out.
void WriteRow(JsonWriter& json, const VerifyRow& row) {
  json.BeginObject()
      .String("block", row.block)
      .String("address", protocol::HexWord(row.address))
      .String("key", row.key);
  if (row.fileText) {
    json.String("file", *row.fileText);
  } else {
    json.Null("file");
  }
  if (row.unit) {
    json.Number("unit", *row.unit);
  } else {
    json.Null("unit");
  }
  json.String("role", RoleText(row.role))
      .String("verdict", VerdictText(row.verdict))
      .Bool("standsOut", StandsOut(row.verdict))
      .EndObject();
}

}  // namespace

// The six cells follow kColumns in order; missing values take the "missing" and "not read" words.
ReportCells ReportCellsOf(const VerifyRow& row) {
  return {std::string(row.block),
          protocol::HexWord(row.address),
          row.key,
          row.fileText ? EscapeControlCharacters(*row.fileText) : std::string(vt::kMissing),
          row.unit ? std::to_string(*row.unit) : std::string(vt::kNotRead),
          std::string(VerdictText(row.verdict))};
}

// Flooring to days keeps the date right for times before the epoch too; the remainder gives the
// clock, and fractions of a second are dropped, so 14:05:09.7 prints as 14:05:09.
std::string FormatReportTime(UtcTime time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string VerifyReportText(const VerifyReport& report) {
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
  // With no rows the report is the header alone, with no blank line and no table.
  if (report.rows.empty()) return out;

  // As the window lists them: a support person reads the differences without scrolling.
  const std::vector<VerifyRow> rows = SortedForDisplay(report.rows);
  std::vector<ReportCells> table;
  // The column titles form row 0, so each width also covers its title.
  table.push_back({});
  for (std::size_t c = 0; c < vt::kColumns.size(); ++c) table[0][c] = vt::kColumns[c];
  for (const VerifyRow& row : rows) table.push_back(ReportCellsOf(row));
  // Each column's width is its longest cell; for example "Verdict" sets at least 7.
  std::array<std::size_t, 6> width{};
  for (const ReportCells& cells : table) {
    for (std::size_t c = 0; c < cells.size(); ++c) width[c] = std::max(width[c], cells[c].size());
  }

  out += "\n";
  for (std::size_t r = 0; r < table.size(); ++r) {
    // Row 0 is the header, so table row r shows rows[r - 1].
    const bool mark = r > 0 && StandsOut(rows[r - 1].verdict);
    std::string line = mark ? std::string(vt::kStandsOutMark) : std::string();
    // Padding to two characters gives every line the same gutter, "* " or two spaces.
    line.resize(2, ' ');
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      line += table[r][c];
      // Each cell is padded to its column's width plus two spaces, so a 4-character cell in a
      // 7-wide column is followed by 5 spaces; the last column gets no padding, so lines have no
      // trailing spaces.
      if (c + 1 < table[r].size()) line += std::string(width[c] - table[r][c].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string VerifyReportJson(const VerifyReport& report) {
  auto time = FormatReportTime(report.time);  // "YYYY-MM-DD hh:mm:ss UTC" to ISO 8601
  // This depends on the fixed layout: characters 0 to 9 are the date, 11 to 18 the clock, joined
  // by "T" and ended with "Z".
  time = time.substr(0, 10) + "T" + time.substr(11, 8) + "Z";
  using Lines = JsonWriter::Lines;
  JsonWriter json(JsonWriter::Spacing::kSpaced);
  json.BeginObject({}, Lines::kLinePerMember)
      .String("tool", vt::kToolName)
      .String("version", report.toolVersion)
      .String("time", time)
      .String("file", report.path);
  // Port 0 and an empty identity stand for "none" and are written as null.
  if (report.port == 0) {
    json.Null("port");
  } else {
    json.Number("port", report.port);
  }
  if (report.controllerIdentity.empty()) {
    json.Null("controller");
  } else {
    json.String("controller", report.controllerIdentity);
  }
  json.String("result", ResultText(report.result)).String("summary", report.summary);
  WriteBlocks(json, "unitBlocks", report.blocksHold);
  WriteBlocks(json, "fileBlocks", report.fileBlocksHold);
  json.BeginArray("registers", Lines::kLinePerMember);
  // Registers keep the report's order here, not the display sort.
  for (const VerifyRow& row : report.rows) WriteRow(json, row);
  json.EndArray().EndObject();
  return json.text() + "\n";
}

}  // namespace quensel
