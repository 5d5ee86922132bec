/*
 * Checks the HTML service report that ServiceReportHtml builds from the latest exchange in a
 * journal, by parsing the page and reading it back through XPath queries. Each test builds a
 * journal from the fixture's RunOf and VerifyRun records, often changing a field first.
 * LatestExchange picks the exchange out of that journal, and Inputs supplies fixed report inputs
 * so that every expected text can be spelled out exactly. HtmlDocument then gives back table rows,
 * texts, attributes and nodes to compare. The tests cover the verdict, the unit table, the
 * timeline, the backup's provenance, the Verify table, escaping of outside texts, self-containment
 * and the signature lines.
 */
#include "record/service_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/record/html_document.h"
#include "tests/record/journal_fixture.h"

namespace quensel::record {
namespace {

using fixture::RunOf;
using fixture::VerifyRun;
using test::HtmlDocument;
using P = Procedure;
using O = Outcome;
using Rows = std::vector<std::vector<std::string>>;

// The eight bytes that begin every PNG file stand in for the icon.
const std::string kIcon = "\x89PNG\r\n\x1a\n";

// Fixed inputs for every report. The 60 in the written time is what the footer shows as +01:00,
// and the computer name and tool version reappear in the provenance "By" row and in the footer.
ReportInputs Inputs() {
  ReportInputs inputs;
  inputs.written = {{2026, 12, 18, 11, 30, 0}, 60};
  inputs.toolVersion = "1.0.0";
  inputs.computer = "service-laptop-7";
  inputs.iconPng = kIcon;
  return inputs;
}

// ADD_FAILURE is not fatal, so when no exchange is found the test records the failure and carries
// on with a one-run fallback exchange instead of stopping.
Exchange ExchangeOf(const std::vector<JournalRecord>& journal) {
  std::optional<Exchange> exchange = LatestExchange(journal);
  if (!exchange) ADD_FAILURE() << "no exchange";
  return exchange.value_or(Exchange{{RunOf(P::kPreReplacement, O::kComplete, 0)}, 0});
}

// Runs in index order 0 to 4, so the tests can reach into it: index 1 is the backup run with its
// kept files, index 2 is the Post-replacement run with the new unit, and index 4 is the passing
// Verify.
std::vector<JournalRecord> CompleteExchange() {
  return {RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kComplete, 1),
          RunOf(P::kPostReplacement, O::kComplete, 2), RunOf(P::kHomeAdjustment, O::kComplete, 3),
          VerifyRun(true, 4)};
}

// The verdict at the top, as the rule gives it, for each kind of journal.
TEST(ServiceReportTest, TheVerdictStandsAtTheTop) {
  // One journal and the verdict it must produce: the exact sentence, and whether the verified or
  // not-verified class is expected.
  struct Case {
    const char* name;
    std::vector<JournalRecord> journal;
    bool verified;
    std::string verdict;
  };
  const Case cases[] = {
      {"complete exchange", CompleteExchange(), true, "Model data restored and verified"},
      {"verify missing",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1)},
       false,
       "Not verified: the model data was written, but no Verify ran after the "
       "Post-replacement."},
      {"verify with a difference",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1),
        VerifyRun(false, 2)},
       false,
       "Not verified: the model data was written, but the latest Verify did not find "
       "everything as it should be: 1 register differs: MOT 0x2844."},
      {"post-replacement failed",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kFail, 1)},
       false,
       "Not restored: the latest Post-replacement failed, so the new motor unit may not hold "
       "the model data."},
      {"backup only",
       {RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kComplete, 1)},
       false,
       "Not restored: no Post-replacement ran after the backup, so the model data was not "
       "written to a new motor unit."},
  };
  // An ASSERT failing inside this loop returns from the whole test, so a page that does not parse
  // hides the cases after it.
  for (const Case& c : cases) {
    const HtmlDocument page(ServiceReportHtml(ExchangeOf(c.journal), Inputs()));
    ASSERT_TRUE(page.parsed()) << c.name;
    // Nothing but the header comes before it.
    const std::vector<xmlNodePtr> first = page.Nodes("/html/body/*[2]");
    ASSERT_EQ(first.size(), 1u) << c.name;
    EXPECT_EQ(HtmlDocument::Attribute(first[0], "id"), "verdict") << c.name;
    EXPECT_EQ(HtmlDocument::Text(first[0]), c.verdict) << c.name;
    // The class is expected to be exactly one of two strings, which pins down the styling hook as
    // well as the wording.
    EXPECT_EQ(HtmlDocument::Attribute(first[0], "class"),
              c.verified ? "verdict verified" : "verdict not-verified")
        << c.name;
  }
}

TEST(ServiceReportTest, ShowsTheUnitBeforeAndAfter) {
  std::vector<JournalRecord> journal = CompleteExchange();
  // Only the Post-replacement run is changed, so the After column must come from it and the Before
  // column from the backup run. The identity at 0x2805 reads 513 before and 514 after, and the
  // port reads COM3 and then COM4.
  journal[2].unit->modelIdentity[2] = 514;  // the new unit as the model write found it
  journal[2].unit->port = "COM4";
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(journal), Inputs()));
  EXPECT_EQ(page.Rows("//section[@id='units']//tbody/tr"),
            (Rows{{"Controller", std::string(fixture::kOldController),
                   std::string(fixture::kNewController)},
                  {"Port", "COM3", "COM4"},
                  {"Model identity 0x2802", "3100", "3100"},
                  {"Model identity 0x2803", "27", "27"},
                  {"Model identity 0x2805", "513", "514"}}));
}

// Every run in order with its time, face, operator, outcome and reasons, the message's line
// break kept.
TEST(ServiceReportTest, TheTimelineTellsEachRunAndOutcome) {
  std::vector<JournalRecord> journal = {RunOf(P::kDiagnosis, O::kNotReplaceable, 0),
                                        RunOf(P::kPreReplacement, O::kFail, 1),
                                        RunOf(P::kPreReplacement, O::kComplete, 2),
                                        RunOf(P::kPostReplacement, O::kStoppedByOperator, 3),
                                        RunOf(P::kPostReplacement, O::kComplete, 4),
                                        RunOf(P::kHomeAdjustment, O::kFail, 5),
                                        VerifyRun(true, 6)};
  // Changes runs 1 and 5 so the timeline has to show each run's own face and operator, not one
  // shared value.
  journal[1].face = Face::kTerminal;
  // Ends in a CRLF pair. The expected cell keeps only the LF, so the line break survives while the
  // carriage return does not. The fixture's failed run already carries the mismatch reason, so
  // this reason becomes the second one.
  journal[1].reasons.push_back("Data file (zlk.ini) cannot be written.\r\nOperation is stopping.");
  journal[5].face = Face::kWin32;
  journal[5].operatorName = "ben";
  const std::string mismatch =
      "Connected actuator does not match model in data.\nOperation is stopping.";
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(journal), Inputs()));
  // Columns are time, procedure, face, operator, outcome and reasons. Text joins a cell's
  // paragraphs without a separator, which is why the second row reads mismatch followed directly
  // by the added reason.
  EXPECT_EQ(page.Rows("//table[@id='timeline']/tbody/tr"),
            (Rows{{"2026-12-18T09:00:05+01:00", "Diagnosis", "Qt", "anna", "not replaceable", ""},
                  {"2026-12-18T09:15:05+01:00", "Pre-replacement", "terminal", "anna", "Fail!",
                   mismatch + "Data file (zlk.ini) cannot be written.\nOperation is stopping."},
                  {"2026-12-18T09:30:05+01:00", "Pre-replacement", "Qt", "anna", "Complete!", ""},
                  {"2026-12-18T09:45:05+01:00", "Post-replacement", "Qt", "anna",
                   "stopped by the operator", ""},
                  {"2026-12-18T10:00:05+01:00", "Post-replacement", "Qt", "anna", "Complete!", ""},
                  {"2026-12-18T10:15:05+01:00", "Home position adjustment", "Win32", "ben", "Fail!",
                   mismatch},
                  {"2026-12-18T10:30:05+01:00", "Verify", "Qt", "anna", "Complete!", ""}}));
  // Two reasons stay two paragraphs.
  EXPECT_EQ(page.Texts("//table[@id='timeline']/tbody/tr[2]/td[6]/p"),
            (std::vector<std::string>{
                mismatch, "Data file (zlk.ini) cannot be written.\nOperation is stopping."}));
}

TEST(ServiceReportTest, TheBackupsProvenanceAndKeptCopies) {
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(CompleteExchange()), Inputs()));
  // The first table of the provenance section. Both hashes match the kept files listed below, the
  // before copy and the backup.
  const Rows provenance = page.Rows("//section[@id='provenance']/table[1]/tbody/tr");
  EXPECT_EQ(provenance,
            (Rows{{"Taken", "2026-12-18T09:15:05+01:00"},
                  {"From controller", std::string(fixture::kOldController)},
                  {"Port", "COM3"},
                  {"Data file", "/home/anna/Quensel/zlk.ini"},
                  {"By", "anna on service-laptop-7, Qt, Quensel 1.0.0"},
                  {"Data file SHA-256 before",
                   "9f2c0b6a1e5d4c3b2a19f8e7d6c5b4a39281706f5e4d3c2b1a0918f7e6d5c4b3"},
                  {"Data file SHA-256 after",
                   "04aa6c5e3f1b2d8c7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d"}}));
  // Both kept files carry the backup run's own time, even though their names carry different clock
  // times.
  EXPECT_EQ(
      page.Rows("//table[@id='kept-files']/tbody/tr"),
      (Rows{{"Pre-replacement, 2026-12-18T09:15:05+01:00", "zlk-20261218-091505-before-backup.ini",
             "9f2c0b6a1e5d4c3b2a19f8e7d6c5b4a39281706f5e4d3c2b1a0918f7e6d5c4b3"},
            {"Pre-replacement, 2026-12-18T09:15:05+01:00", "zlk-20261218-091522-backup.ini",
             "04aa6c5e3f1b2d8c7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d"}}));
}

// The latest Verify's table, the registers that differ first, then the rest in address order.
TEST(ServiceReportTest, TheLatestVerifysTableDifferencesFirst) {
  std::vector<JournalRecord> journal = CompleteExchange();
  // The appended failing Verify comes after the passing one, so it is the latest and the only one
  // whose table is shown.
  journal.push_back(VerifyRun(false, 5));
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(journal), Inputs()));
  EXPECT_EQ(page.Texts("//p[@id='verify-words']"),
            (std::vector<std::string>{"Run 2026-12-18T10:15:05+01:00, result: differences. 1 "
                                      "register differs: MOT 0x2844."}));
  // The differing register comes first. The matching ones follow by address: 0x2800, 0x2801,
  // 0x2845.
  EXPECT_EQ(page.Rows("//table[@id='verify-table']/tbody/tr"),
            (Rows{{"MOT", "0x2844", "ADR_2844", "7", "8", "written", "differs"},
                  {"ACT1", "0x2800", "ADR_2800", "12", "12", "written", "matches"},
                  {"ACT1", "0x2801", "ADR_2801", "400", "400", "written", "matches"},
                  {"MOT", "0x2845", "ADR_2845", "9", "9", "written", "matches"}}));
  const std::vector<xmlNodePtr> marked =
      page.Nodes("//table[@id='verify-table']/tbody/tr[@class='differs']");
  ASSERT_EQ(marked.size(), 1u);
  // Text concatenates the cells with nothing between them, so the row's first nine characters are
  // the section followed by the address.
  EXPECT_EQ(HtmlDocument::Text(marked[0]).substr(0, 9), "MOT0x2844");

  // A journal holding only the backup has no Verify after it, so the report gives a sentence and
  // no table.
  const HtmlDocument none(
      ServiceReportHtml(ExchangeOf({RunOf(P::kPreReplacement, O::kComplete, 0)}), Inputs()));
  EXPECT_EQ(none.Texts("//p[@id='verify-words']"),
            (std::vector<std::string>{"No Verify ran after the backup."}));
  EXPECT_TRUE(none.Nodes("//table[@id='verify-table']").empty());
}

// A controller that reports markup, a terminal sequence and bytes that are not UTF-8 as its
// identity: shown as text, never as elements, attributes or a second line.
TEST(ServiceReportTest, OutsideTextsAreShownAsText) {
  // Combines markup, an escape sequence, a newline and a byte that is not UTF-8. In the expected
  // text the markup stays literal, while the control characters and the stray byte become
  // backslash escapes.
  std::string hostile = "<script>alert('x')</script><img src=x onerror=alert(1)>&amp;\"\x1b[2J\n";
  hostile += '\xff';
  const std::string shown =
      "<script>alert('x')</script><img src=x onerror=alert(1)>&amp;\"\\x1b[2J\\n\\xff";
  std::vector<JournalRecord> journal = CompleteExchange();
  // Every run of CompleteExchange has a unit, so the unit can be dereferenced here without a
  // check.
  for (JournalRecord& run : journal) {
    run.unit->controller = hostile;
    run.operatorName = hostile;
  }
  // Reaches each field the report prints from the outside: kept-file name, register file text,
  // computer name, as well as controller and operator above.
  journal[1].keptFiles[0].name = hostile;
  journal[4].verify->registers[0].fileText = hostile;
  ReportInputs inputs = Inputs();
  inputs.computer = hostile;
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(journal), inputs));
  EXPECT_TRUE(page.Nodes("//script").empty());
  EXPECT_TRUE(page.Nodes("//@onerror").empty());
  // Any img beyond the icon would mean an injected tag became an element.
  EXPECT_EQ(page.Nodes("//img").size(), 1u);  // the icon alone
  // Both the Before and the After column show the escaped controller.
  EXPECT_EQ(page.Rows("//section[@id='units']//tbody/tr[1]"), (Rows{{"Controller", shown, shown}}));
  EXPECT_EQ(page.Texts("//table[@id='timeline']/tbody/tr[1]/td[4]"),
            (std::vector<std::string>{shown}));
  EXPECT_EQ(page.Texts("//table[@id='kept-files']/tbody/tr[1]/td[2]"),
            (std::vector<std::string>{shown}));
  EXPECT_EQ(page.Texts("//table[@id='verify-table']/tbody/tr[1]/td[4]"),
            (std::vector<std::string>{shown}));
  // The computer name from the inputs is escaped in the footer just as the journal texts are.
  EXPECT_EQ(page.Texts("//footer[@id='about']"),
            (std::vector<std::string>{"Written 2026-12-18T11:30:00+01:00 by Quensel 1.0.0 on "
                                      "the computer " +
                                      shown + "."}));
}

// One file: the icon inline, no script, nothing linked or fetched; a print style that keeps
// table rows whole.
TEST(ServiceReportTest, IsOneSelfContainedFile) {
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(CompleteExchange()), Inputs()));
  const std::vector<xmlNodePtr> images = page.Nodes("//img");
  ASSERT_EQ(images.size(), 1u);
  // The icon's bytes go inline as a base64 data URL, so opening the page needs no other file.
  EXPECT_EQ(HtmlDocument::Attribute(images[0], "src"), "data:image/png;base64,iVBORw0KGgo=");
  // Each selector matches an element or attribute that could load or navigate to something; none
  // may appear.
  for (const char* fetching : {"//script", "//link", "//iframe", "//object", "//embed",
                               "//*[@href]", "//meta[@http-equiv]"}) {
    EXPECT_TRUE(page.Nodes(fetching).empty()) << fetching;
  }
  const std::vector<std::string> styles = page.Texts("//head/style");
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_NE(styles[0].find("@media print"), std::string::npos);
  // Matches the exact rule text, so any change to the print style's selectors or spacing fails
  // this test.
  EXPECT_NE(styles[0].find("tr, .verdict, .signatures, header { break-inside: avoid;"),
            std::string::npos);
  EXPECT_EQ(styles[0].find("url("), std::string::npos) << "nothing fetched from the style";
  EXPECT_EQ(styles[0].find("@import"), std::string::npos);

  // With no icon bytes the report leaves the img out entirely rather than writing an empty one.
  ReportInputs noIcon = Inputs();
  noIcon.iconPng.clear();
  const HtmlDocument plain(ServiceReportHtml(ExchangeOf(CompleteExchange()), noIcon));
  EXPECT_TRUE(plain.Nodes("//img").empty());
}

TEST(ServiceReportTest, LeavesLinesToSign) {
  const HtmlDocument page(ServiceReportHtml(ExchangeOf(CompleteExchange()), Inputs()));
  // Two columns, technician and customer, each with a name, a date and a signature line.
  EXPECT_EQ(page.Rows("//section[@id='signatures']//tr"), (Rows{{"Technician", "Customer"},
                                                                {"Name", "Name"},
                                                                {"Date", "Date"},
                                                                {"Signature", "Signature"}}));
}

}  // namespace
}  // namespace quensel::record
