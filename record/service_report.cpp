/*
 * Builds one self-contained HTML service report for a motor-unit exchange out of its journal
 * records. ServiceReportHtml fills a Page buffer in a fixed order: a header with an optional
 * inline icon, the verdict, the unit before and after, a timeline of every run, the backup's
 * provenance and kept copies, the latest Verify's table, blank signature fields and a footer. The
 * sections share the Exchange's runs and its backup index, and they search the runs after the
 * backup from the newest backward. Text taken from records goes through HtmlText, while fixed
 * markup is appended as it stands.
 */
#include "record/service_report.h"

#include <algorithm>
#include <cstdio>

#include "platform/escaped_text.h"

namespace quensel::record {

namespace {

// Fits both A4 and Letter: the narrower width of the one, the shorter height of the other.
constexpr std::string_view kStyle = R"css(
:root { color-scheme: light; }
body { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 10.5pt;
       color: #111; margin: 0 auto; max-width: 180mm; padding: 8mm; line-height: 1.35; }
header { display: flex; align-items: center; gap: 4mm; border-bottom: 2px solid #333;
         padding-bottom: 2mm; }
header img { width: 14mm; height: 14mm; }
h1 { font-size: 18pt; margin: 0; }
h2 { font-size: 12.5pt; margin: 6mm 0 2mm; border-bottom: 1px solid #999; }
h3 { font-size: 11pt; margin: 4mm 0 1.5mm; }
.subtitle { margin: 0; color: #444; }
.verdict { margin: 5mm 0; padding: 3mm 4mm; border: 2px solid; border-radius: 2mm;
           font-size: 13pt; font-weight: bold; }
.verdict.verified { border-color: #1b6e20; background: #e8f5e9; color: #1b5e20; }
.verdict.not-verified { border-color: #b71c1c; background: #fdecea; color: #8e1111; }
table { border-collapse: collapse; width: 100%; margin: 1mm 0 2mm; }
th, td { border: 1px solid #bbb; padding: 1mm 1.5mm; text-align: left; vertical-align: top; }
thead th { background: #eee; }
tbody th { background: #f6f6f6; font-weight: normal; width: 38mm; }
.time { font-family: "Liberation Mono", "Courier New", monospace; font-size: 8.5pt;
        white-space: nowrap; }
.reason { margin: 0; }
.reason + .reason { margin-top: 1.5mm; }
.hash, .mono { font-family: "Liberation Mono", "Courier New", monospace; font-size: 8.5pt;
               word-break: break-all; }
tr.differs td { background: #fdecea; font-weight: bold; }
.outcome-good { color: #1b5e20; font-weight: bold; }
.outcome-bad { color: #8e1111; font-weight: bold; }
.signatures td { height: 12mm; width: 50%; }
.signatures .label { display: block; font-size: 8.5pt; color: #444; }
footer { margin-top: 5mm; font-size: 9pt; color: #444; }
@page { margin: 12mm; }
@media print {
  body { max-width: none; padding: 0; font-size: 9.5pt; }
  thead { display: table-header-group; }
  tr, .verdict, .signatures, header { break-inside: avoid; page-break-inside: avoid; }
  h2, h3 { break-after: avoid; page-break-after: avoid; }
  .verdict.verified, .verdict.not-verified, tr.differs td, thead th {
    -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)css";

// Standard Base64 with "=" padding. Each group of three bytes becomes 24 bits, read as four 6-bit
// digits. The reserve allows four characters for every started group of three.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    text += kDigits[(n >> 18) & 63];
    text += kDigits[(n >> 12) & 63];
    text += kDigits[(n >> 6) & 63];
    text += kDigits[n & 63];
  }
  // One or two bytes are left over. "Ma" gives n = 0x4D6100 and so "TWE="; "M" alone gives "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The cast goes through unsigned char so that bytes above 0x7F are not sign-extended into the
    // upper bits.
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += kDigits[(n >> 18) & 63];
    text += kDigits[(n >> 12) & 63];
    text += rest == 2 ? kDigits[(n >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// Eight characters hold "0x", four upper-case hex digits and the terminator: 0x2802 becomes
// "0x2802".
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// Register words are shown in decimal, unlike their addresses.
std::string WordText(const std::optional<std::uint16_t>& word) {
  return word ? std::to_string(*word) : std::string("not read");
}

// A message as the operator saw it: its line breaks as breaks, everything else escaped.
std::string MessageHtml(std::string_view message) {
  // Splits on LF and drops one CR before it, so "a\r\nb" becomes "a<br>b". A trailing LF yields a
  // trailing <br>, and an empty message yields an empty string.
  std::string html;
  std::size_t start = 0;
  while (true) {
    std::size_t end = message.find('\n', start);
    std::string_view line =
        message.substr(start, end == std::string_view::npos ? message.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The break goes before every line but the first, so the number of breaks equals the number of
    // LFs.
    if (start > 0) html += "<br>";
    html += HtmlText(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return html;
}

// Only Complete and replaceable show as good; every other outcome, stopped by the operator
// included, gets the bad style.
bool IsGood(Outcome outcome) {
  return outcome == Outcome::kComplete || outcome == Outcome::kReplaceable;
}

// Collects the whole document in one string. Add appends markup unchanged and Text appends escaped
// text, so anything that comes from a record must go through Text or Row.
class Page {
 public:
  void Add(std::string_view html) { html_ += html; }
  void Text(std::string_view text) { html_ += HtmlText(text); }
  // <tr><th>label</th><td>value</td>...</tr>, the cells escaped.
  void Row(std::string_view label, std::initializer_list<std::string_view> cells,
           std::string_view cellClass = {}) {
    html_ += "<tr><th scope=\"row\">";
    Text(label);
    html_ += "</th>";
    for (const std::string_view cell : cells) {
      // The class name is inserted without escaping, so only fixed names belong here; the cells
      // themselves are escaped.
      html_ += cellClass.empty() ? "<td>" : "<td class=\"" + std::string(cellClass) + "\">";
      Text(cell);
      html_ += "</td>";
    }
    html_ += "</tr>\n";
  }
  // Returned by reference so that ServiceReportHtml can move the finished string out.
  std::string& html() { return html_; }

 private:
  std::string html_;
};

// The unit after the exchange: as the latest Post-replacement read it, else the latest run
// after the backup that opened a controller.
const JournalRecord* UnitAfter(const Exchange& exchange) {
  // The index counts down from the last run to backup + 1. With five runs and the backup at 1 it
  // visits 4, 3 and 2, and with no run after the backup it visits none, with no unsigned
  // wraparound.
  for (std::size_t i = exchange.runs.size(); i-- > exchange.backup + 1;) {
    const JournalRecord& run = exchange.runs[i];
    if (run.procedure == Procedure::kPostReplacement && run.unit) return &run;
  }
  // The fallback takes the newest run after the backup that opened a controller, whatever its
  // procedure.
  for (std::size_t i = exchange.runs.size(); i-- > exchange.backup + 1;) {
    if (exchange.runs[i].unit) return &exchange.runs[i];
  }
  return nullptr;
}

void UnitSection(Page& page, const Exchange& exchange) {
  const JournalRecord& backup = exchange.Backup();
  const JournalRecord* after = UnitAfter(exchange);
  // A missing run and a run that opened no controller both read "not read"; get picks the field
  // out of the identity.
  const auto part = [](const JournalRecord* run, auto get) -> std::string {
    if (!run || !run->unit) return "not read";
    return get(*run->unit);
  };
  page.Add(
      "<section id=\"units\"><h2>The unit</h2>\n<table><thead><tr><th></th>"
      "<th scope=\"col\">Before: the backup</th><th scope=\"col\">After the exchange</th>"
      "</tr></thead><tbody>\n");
  const auto controller = [](const UnitIdentity& u) { return u.controller; };
  const auto port = [](const UnitIdentity& u) { return u.port; };
  page.Row("Controller", {part(&backup, controller), part(after, controller)});
  page.Row("Port", {part(&backup, port), part(after, port)});
  // Index i pairs each address in kModelIdentityAddresses with modelIdentity[i], so both arrays
  // must keep the same order.
  for (std::size_t i = 0; i < kModelIdentityAddresses.size(); ++i) {
    const auto word = [i](const UnitIdentity& u) { return WordText(u.modelIdentity[i]); };
    page.Row("Model identity " + Hex4(kModelIdentityAddresses[i]),
             {part(&backup, word), part(after, word)});
  }
  page.Add("</tbody></table></section>\n");
}

void TimelineSection(Page& page, const Exchange& exchange) {
  page.Add(
      "<section><h2>Timeline</h2>\n<table id=\"timeline\"><thead><tr><th scope=\"col\">Time</th>"
      "<th scope=\"col\">Procedure</th><th scope=\"col\">Face</th>"
      "<th scope=\"col\">Operator</th><th scope=\"col\">Outcome</th>"
      "<th scope=\"col\">Reasons</th></tr></thead><tbody>\n");
  // Every run of the exchange is listed, those before the backup included, in the exchange's
  // order.
  for (const JournalRecord& run : exchange.runs) {
    page.Add("<tr><td class=\"time\">");
    page.Text(RunTimeText(run.time));
    page.Add("</td><td>");
    page.Text(ProcedureName(run.procedure));
    page.Add("</td><td>");
    page.Text(FaceName(run.face));
    page.Add("</td><td>");
    page.Text(run.operatorName);
    page.Add(IsGood(run.outcome) ? "</td><td class=\"outcome outcome-good\">"
                                 : "</td><td class=\"outcome outcome-bad\">");
    page.Text(OutcomeName(run.outcome));
    page.Add("</td><td>");
    // The first reason opens a paragraph and each later one closes the previous paragraph first.
    // MessageHtml has already escaped its text, so Add is right here.
    for (std::size_t i = 0; i < run.reasons.size(); ++i) {
      page.Add(i == 0 ? "<p class=\"reason\">" : "</p><p class=\"reason\">");
      page.Add(MessageHtml(run.reasons[i]));
    }
    // Closed only when a paragraph was opened, so a run without reasons leaves its cell empty.
    if (!run.reasons.empty()) page.Add("</p>");
    page.Add("</td></tr>\n");
  }
  page.Add("</tbody></table></section>\n");
}

void ProvenanceSection(Page& page, const Exchange& exchange) {
  const JournalRecord& backup = exchange.Backup();
  page.Add("<section id=\"provenance\"><h2>The backup</h2>\n<table><tbody>\n");
  page.Row("Taken", {RunTimeText(backup.time)});
  page.Row("From controller", {backup.unit ? backup.unit->controller : "not read"});
  page.Row("Port", {backup.unit ? backup.unit->port : "not read"});
  page.Row("Data file", {backup.dataFile});
  page.Row("By",
           {backup.operatorName + " on " + backup.computer + ", " +
            std::string(FaceName(backup.face)) + ", " + backup.tool + " " + backup.toolVersion});
  page.Row("Data file SHA-256 before", {backup.dataFileBefore.value_or("no data file")}, "hash");
  page.Row("Data file SHA-256 after", {backup.dataFileAfter.value_or("no data file")}, "hash");
  page.Add("</tbody></table>\n<h3>Kept copies</h3>\n");
  bool any = false;
  // Checked first so that a table with no rows is never written.
  for (const JournalRecord& run : exchange.runs) any = any || !run.keptFiles.empty();
  if (!any) {
    page.Add("<p>No copy was kept.</p></section>\n");
    return;
  }
  page.Add(
      "<table id=\"kept-files\"><thead><tr><th scope=\"col\">Kept by</th>"
      "<th scope=\"col\">File</th><th scope=\"col\">SHA-256</th></tr></thead><tbody>\n");
  // Rows follow the runs' order, and within a run its files' order.
  for (const JournalRecord& run : exchange.runs) {
    for (const KeptFile& file : run.keptFiles) {
      page.Add("<tr><td>");
      page.Text(std::string(ProcedureName(run.procedure)) + ", " + RunTimeText(run.time));
      page.Add("</td><td class=\"mono\">");
      page.Text(file.name);
      page.Add("</td><td class=\"hash\">");
      page.Text(file.sha256);
      page.Add("</td></tr>\n");
    }
  }
  page.Add("</tbody></table></section>\n");
}

void VerifySection(Page& page, const Exchange& exchange) {
  page.Add("<section id=\"verify\"><h2>The latest Verify</h2>\n");
  const JournalRecord* run = nullptr;
  // Only the newest Verify after the backup counts; no earlier one stands in for it.
  for (std::size_t i = exchange.runs.size(); i-- > exchange.backup + 1;) {
    if (exchange.runs[i].procedure == Procedure::kVerify) {
      run = &exchange.runs[i];
      break;
    }
  }
  // A newest Verify without findings is reported the same way as no Verify at all.
  if (!run || !run->verify) {
    page.Add("<p id=\"verify-words\">No Verify ran after the backup.</p></section>\n");
    return;
  }
  const VerifyFindings& findings = *run->verify;
  page.Add("<p id=\"verify-words\">");
  // Without a summary the sentence ends right after the result; with one, the summary follows as a
  // second sentence.
  page.Text("Run " + RunTimeText(run->time) + ", result: " + findings.result +
            (findings.summary.empty() ? "." : ". " + findings.summary));
  page.Add("</p>\n");
  if (findings.registers.empty()) {
    page.Add("<p>The controller was not asked.</p></section>\n");
    return;
  }
  std::vector<const VerifyRegister*> rows;
  for (const VerifyRegister& r : findings.registers) rows.push_back(&r);
  // Only the pointers are reordered: differing rows move to the top, and within each group the
  // address order is kept.
  std::stable_partition(rows.begin(), rows.end(),
                        [](const VerifyRegister* r) { return r->differs; });
  page.Add(
      "<table id=\"verify-table\"><thead><tr><th scope=\"col\">Block</th>"
      "<th scope=\"col\">Register</th><th scope=\"col\">Key</th><th scope=\"col\">File</th>"
      "<th scope=\"col\">Unit</th><th scope=\"col\">Role</th><th scope=\"col\">Verdict</th>"
      "</tr></thead><tbody>\n");
  for (const VerifyRegister* r : rows) {
    page.Add(r->differs ? "<tr class=\"differs\">" : "<tr>");
    // All seven cells are std::string, so the braced list is one initializer_list. A key missing
    // from the file reads "missing" and an unread word reads "not read".
    for (const std::string& cell :
         {r->block, Hex4(r->address), r->key, r->fileText.value_or("missing"), WordText(r->unit),
          r->role, r->verdict}) {
      page.Add("<td>");
      page.Text(cell);
      page.Add("</td>");
    }
    page.Add("</tr>\n");
  }
  page.Add("</tbody></table></section>\n");
}

void SignatureSection(Page& page) {
  page.Add(
      "<section class=\"signatures\" id=\"signatures\"><h2>Signatures</h2>\n<table><thead><tr>"
      "<th scope=\"col\">Technician</th><th scope=\"col\">Customer</th></tr></thead><tbody>\n");
  // Three empty rows for each party, to be filled in by hand on the printed page.
  for (const std::string_view label : {"Name", "Date", "Signature"}) {
    page.Add("<tr><td><span class=\"label\">");
    page.Text(label);
    page.Add("</span></td><td><span class=\"label\">");
    page.Text(label);
    page.Add("</span></td></tr>\n");
  }
  page.Add("</tbody></table></section>\n");
}

}  // namespace

// Runs the text through EscapeControlCharacters first and then replaces the five HTML-special
// characters, so the result can stand in element text and in quoted attribute values. The reserve
// is only a lower bound.
std::string HtmlText(std::string_view text) {
  const std::string safe = EscapeControlCharacters(text);
  std::string html;
  html.reserve(safe.size());
  for (const char c : safe) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::string ServiceReportHtml(const Exchange& exchange, const ReportInputs& inputs) {
  // The verdict is computed once and drives both the class and the wording of the box.
  const ExchangeVerdict verdict = VerdictOf(exchange);
  Page page;
  page.Add(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Service report ");
  // The title carries the backup's time, so reports of different exchanges can be told apart by
  // their titles.
  page.Text(RunTimeText(exchange.Backup().time));
  page.Add("</title>\n<style>");
  page.Add(kStyle);
  page.Add("</style>\n</head>\n<body>\n<header>");
  // With no icon bytes the img element is left out. Otherwise the icon is inlined as a data URI,
  // so the report is a single file.
  if (!inputs.iconPng.empty()) {
    page.Add("<img alt=\"\" src=\"data:image/png;base64,");
    page.Add(Base64(inputs.iconPng));
    page.Add("\">");
  }
  page.Add(
      "<div><h1>Service report</h1><p class=\"subtitle\">Exchange of a motor unit</p></div>"
      "</header>\n");
  page.Add(verdict.verified ? "<p id=\"verdict\" class=\"verdict verified\">"
                            : "<p id=\"verdict\" class=\"verdict not-verified\">");
  page.Text(verdict.text);
  page.Add("</p>\n");
  UnitSection(page, exchange);
  TimelineSection(page, exchange);
  ProvenanceSection(page, exchange);
  VerifySection(page, exchange);
  SignatureSection(page);
  // The footer describes the writing of the report from inputs, not from the runs of the exchange.
  page.Add("<footer id=\"about\">Written ");
  page.Text(RunTimeText(inputs.written));
  page.Add(" by ");
  page.Text("Quensel " + inputs.toolVersion);
  page.Add(" on the computer ");
  page.Text(inputs.computer);
  page.Add(".</footer>\n</body>\n</html>\n");
  return std::move(page.html());
}

}  // namespace quensel::record
