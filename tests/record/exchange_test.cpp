/*
 * Tests how the latest exchange is picked out of a journal, what verdict it gets and how it is
 * written as JSON, using journals built with the fixture's RunOf and VerifyRun. The table test
 * gives, for each journal, which runs make up the latest exchange, where its backup sits within
 * that exchange, and the verdict text expected from VerdictOf. A separate test checks a Verify
 * that could not compare, whose verdict text is built from its result rather than its summary. The
 * last test parses ExchangeJson's output in key order and reads each run back through
 * RecordFromLine, so the report carries each run exactly as its journal line holds it.
 */
#include "record/exchange.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "record/journal_line.h"
#include "tests/record/journal_fixture.h"

namespace quensel::record {
namespace {

using fixture::RunOf;
using fixture::VerifyRun;
using P = Procedure;
using O = Outcome;

// Expected when the latest exchange has a complete backup but no Post-replacement after it.
constexpr std::string_view kNoPost =
    "Not restored: no Post-replacement ran after the backup, so the model data was not written "
    "to a new motor unit.";
constexpr std::string_view kPostFailed =
    "Not restored: the latest Post-replacement failed, so the new motor unit may not hold the "
    "model data.";
constexpr std::string_view kNoVerify =
    "Not verified: the model data was written, but no Verify ran after the Post-replacement.";
// The tail of this text is the summary that VerifyRun(false, …) stores. The verdict therefore
// quotes the latest Verify's summary word for word.
constexpr std::string_view kVerifyDiffers =
    "Not verified: the model data was written, but the latest Verify did not find everything "
    "as it should be: 1 register differs: MOT 0x2844.";

// Which runs make the latest exchange (by their index in the journal) and what its verdict
// says, for journals as a day's work leaves them.
TEST(ExchangeTest, TheLatestExchangeAndItsVerdict) {
  // One journal, the exchange expected from it, and the verdict expected for that exchange.
  struct Case {
    const char* name;
    std::vector<JournalRecord> journal;
    std::vector<int> exchange;  // indices into `journal`; empty for none
    // This is a position within the exchange's runs, not an index into the journal. For example,
    // in "an earlier exchange is not this one" the backup is journal index 4 and the exchange is
    // {3, 4}, so it is 1.
    std::size_t backup;         // in the exchange
    std::string_view verdict;
  };
  // Taken together, these cases show that a Diagnosis joins the exchange only when backup attempts
  // follow it directly. Failed or stopped runs stay in the exchange, and only the latest
  // Post-replacement and the latest Verify after it decide the verdict.
  const Case cases[] = {
      {"complete exchange",
       {RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kComplete, 1),
        RunOf(P::kPostReplacement, O::kComplete, 2), RunOf(P::kHomeAdjustment, O::kComplete, 3),
        VerifyRun(true, 4)},
       {0, 1, 2, 3, 4},
       1,
       kRestoredAndVerified},
      {"verify missing",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1)},
       {0, 1},
       0,
       kNoVerify},
      {"verify with a difference",
       {RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kComplete, 1),
        RunOf(P::kPostReplacement, O::kComplete, 2), VerifyRun(false, 3)},
       {0, 1, 2, 3},
       1,
       kVerifyDiffers},
      {"post-replacement failed",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kFail, 1),
        VerifyRun(true, 2)},
       {0, 1, 2},
       0,
       kPostFailed},
      {"only a diagnosis", {RunOf(P::kDiagnosis, O::kReplaceable, 0)}, {}, 0, {}},
      {"no backup: the only one failed",
       {RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kFail, 1)},
       {},
       0,
       {}},
      {"no backup at all", {}, {}, 0, {}},
      {"backup alone", {RunOf(P::kPreReplacement, O::kComplete, 0)}, {0}, 0, kNoPost},
      {"a Verify before the Post-replacement proves nothing",
       {RunOf(P::kPreReplacement, O::kComplete, 0), VerifyRun(true, 1),
        RunOf(P::kPostReplacement, O::kComplete, 2)},
       {0, 1, 2},
       0,
       kNoVerify},
      {"a failed Post-replacement, then one that completes, then a Verify",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kFail, 1),
        RunOf(P::kPostReplacement, O::kComplete, 2), VerifyRun(true, 3)},
       {0, 1, 2, 3},
       0,
       kRestoredAndVerified},
      {"a Post-replacement that failed after the Verify",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1),
        VerifyRun(true, 2), RunOf(P::kPostReplacement, O::kFail, 3)},
       {0, 1, 2, 3},
       0,
       kPostFailed},
      {"a Post-replacement stopped at its question after the Verify changes nothing",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1),
        VerifyRun(true, 2), RunOf(P::kPostReplacement, O::kStoppedByOperator, 3)},
       {0, 1, 2, 3},
       0,
       kRestoredAndVerified},
      {"the latest Verify counts: a difference after a match",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1),
        VerifyRun(true, 2), VerifyRun(false, 3)},
       {0, 1, 2, 3},
       0,
       kVerifyDiffers},
      {"an earlier exchange is not this one",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPostReplacement, O::kComplete, 1),
        VerifyRun(true, 2), RunOf(P::kDiagnosis, O::kReplaceable, 3),
        RunOf(P::kPreReplacement, O::kComplete, 4)},
       {3, 4},
       1,
       kNoPost},
      {"attempts at the backup between the Diagnosis and the backup",
       {RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kFail, 1),
        RunOf(P::kPreReplacement, O::kStoppedByOperator, 2),
        RunOf(P::kPreReplacement, O::kComplete, 3)},
       {0, 1, 2, 3},
       3,
       kNoPost},
      {"a Diagnosis with other runs between it and the backup is not its own",
       {RunOf(P::kDiagnosis, O::kReplaceable, 0), VerifyRun(true, 1),
        RunOf(P::kPreReplacement, O::kComplete, 2)},
       {2},
       0,
       kNoPost},
      {"a failed backup after the complete one stays in the exchange",
       {RunOf(P::kPreReplacement, O::kComplete, 0), RunOf(P::kPreReplacement, O::kFail, 1),
        RunOf(P::kPostReplacement, O::kComplete, 2), VerifyRun(true, 3)},
       {0, 1, 2, 3},
       0,
       kRestoredAndVerified},
  };
  for (const Case& c : cases) {
    const std::optional<Exchange> exchange = LatestExchange(c.journal);
    // When no exchange is expected, only the nullopt is checked, so the empty verdict in those
    // cases is never compared.
    if (c.exchange.empty()) {
      EXPECT_EQ(exchange, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(exchange) << c.name;
    std::vector<JournalRecord> expected;
    // Builds the expected runs from the case's indices, in the order given, which is journal
    // order.
    for (const int i : c.exchange) expected.push_back(c.journal[static_cast<std::size_t>(i)]);
    EXPECT_EQ(exchange->runs, expected) << c.name;
    EXPECT_EQ(exchange->backup, c.backup) << c.name;
    const ExchangeVerdict verdict = VerdictOf(*exchange);
    EXPECT_EQ(verdict.text, c.verdict) << c.name;
    // The verified flag must be true for exactly one text, kRestoredAndVerified, and false for
    // every other verdict.
    EXPECT_EQ(verdict.verified, c.verdict == kRestoredAndVerified) << c.name;
  }
}

// A Verify that could not compare (no summary of differences) is told by its result.
TEST(ExchangeTest, AVerifyThatStoppedIsToldByItsResult) {
  // VerifyRun(false, 2) comes with the summary "1 register differs…". Clearing it, and marking the
  // run failed with a result text, leaves the verdict only the result to quote.
  JournalRecord stopped = VerifyRun(false, 2);
  stopped.outcome = Outcome::kFail;
  stopped.verify->result = "stopped answering";
  stopped.verify->summary.clear();
  const std::optional<Exchange> exchange =
      LatestExchange({RunOf(P::kPreReplacement, O::kComplete, 0),
                      RunOf(P::kPostReplacement, O::kComplete, 1), stopped});
  ASSERT_TRUE(exchange);
  EXPECT_EQ(VerdictOf(*exchange).text,
            "Not verified: the model data was written, but the latest Verify did not find "
            "everything as it should be: stopped answering.");
}

// The report's data for programs: the verdict, and every run of the exchange as its journal
// line holds it, each of which reads back as that record.
TEST(ExchangeTest, TheReportsDataAsJson) {
  // All four runs belong to the exchange, so run i in the JSON corresponds to journal record i.
  const std::vector<JournalRecord> journal = {
      RunOf(P::kDiagnosis, O::kReplaceable, 0), RunOf(P::kPreReplacement, O::kComplete, 1),
      RunOf(P::kPostReplacement, O::kComplete, 2), VerifyRun(false, 3)};
  const std::optional<Exchange> exchange = LatestExchange(journal);
  ASSERT_TRUE(exchange);
  const std::string text = ExchangeJson(*exchange);
  // The whole document is one line, with exactly one LF at its very end.
  ASSERT_EQ(text.find('\n'), text.size() - 1);
  // Kept in its order, so that each run dumps back to the bytes of its line.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(document["verified"], false);
  EXPECT_EQ(document["verdict"], kVerifyDiffers);
  // The backup is the Pre-replacement, which is at position 1 in the exchange.
  EXPECT_EQ(document["backup"], 1);
  ASSERT_EQ(document["runs"].size(), journal.size());
  for (std::size_t i = 0; i < journal.size(); ++i) {
    std::string why;
    // Each run, dumped compactly, must parse back to its record; `why` carries the reader's reason
    // if it does not.
    EXPECT_EQ(RecordFromLine(document["runs"][i].dump(), why), journal[i]) << i << ": " << why;
  }
}

}  // namespace
}  // namespace quensel::record
