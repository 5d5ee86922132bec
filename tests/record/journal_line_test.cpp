/*
 * Tests the journal's line format both ways: JournalLine writes a record as one JSON line ending
 * in LF, and RecordFromLine reads it back. A line written out by hand pins the exact bytes, and a
 * round-trip test covers records whose free texts hold any bytes. ReadJournal is checked for which
 * records it keeps and which notes it writes, naming lines from 1, when lines are torn, edited,
 * foreign or in an unknown format. Further tests cover JournalAppendText after a torn last line
 * and the strict run-time text form.
 */
#include "record/journal_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/record/journal_fixture.h"

namespace quensel::record {
namespace {

using fixture::RunOf;

// The line of a Diagnosis from the terminal as it stands in a journal, written out by hand:
// the format other programs read, and older journals keep.
constexpr std::string_view kDiagnosisLine =
    R"({"kind":"quensel-journal","format":1,"time":"2026-12-18T09:00:05-05:30",)"
    R"("tool":"Quensel","version":"1.0.0","face":"terminal","operator":"anna",)"
    R"("computer":"service-laptop-7","procedure":"Diagnosis","dataFile":"zlk.ini",)"
    R"("unit":{"controller":"ZLK-C100","port":"COM3","modelIdentity":)"
    R"({"0x2802":3100,"0x2803":null,"0x2805":513}},"outcome":"not replaceable",)"
    R"("reasons":[],"keptFiles":[],"dataFileBefore":null,"dataFileAfter":null,"verify":null,)"
    R"("lineSha256":"dca85c49853e7db4c319d085ac2196f8c14257b92d19a362a0387df898f05bb3"})";

// Builds, field by field, the record that kDiagnosisLine holds. Fields left unset become null in
// the line (dataFileBefore, dataFileAfter, verify), and empty lists become [].
JournalRecord Diagnosis() {
  JournalRecord run;
  // An offset of -330 minutes is written as "-05:30".
  run.time = {{2026, 12, 18, 9, 0, 5}, -330};
  run.tool = "Quensel";
  run.toolVersion = "1.0.0";
  run.face = Face::kTerminal;
  run.operatorName = "anna";
  run.computer = "service-laptop-7";
  run.procedure = Procedure::kDiagnosis;
  run.dataFile = "zlk.ini";
  // The three identity words appear under the keys "0x2802", "0x2803" and "0x2805". The nullopt in
  // the middle is written as null.
  run.unit = UnitIdentity{"ZLK-C100", "COM3", {std::uint16_t{3100}, std::nullopt, 513}};
  run.outcome = Outcome::kNotReplaceable;
  return run;
}

// Removes the trailing LF that JournalLine adds, giving the form RecordFromLine is given.
std::string WithoutLineEnd(std::string line) {
  line.pop_back();
  return line;
}

TEST(JournalLineTest, WritesTheDocumentedLine) {
  // JournalLine output is the documented line plus "\n", while RecordFromLine reads the line
  // without it.
  EXPECT_EQ(JournalLine(Diagnosis()), std::string(kDiagnosisLine) + "\n");
  std::string why;
  EXPECT_EQ(RecordFromLine(kDiagnosisLine, why), Diagnosis()) << why;
}

// Every field comes back as written, whatever bytes the outside texts hold.
TEST(JournalLineTest, ReadsBackEveryRecordAsWritten) {
  // Line breaks, a quote, backslashes before "x41" and "xff" as text, bytes that are not
  // UTF-8, NUL, a terminal control sequence and a line separator.
  std::string hostile = "ZLK\n\r\"\\x41\\\\xff\\";
  hostile += '\xff';
  hostile += "\xc3\x28 ";
  // The NUL is appended as a char, because inside a string literal it would end the text there.
  hostile += '\0';
  hostile += "\x1b[2J\u2028end\\";
  struct Case {
    const char* name;
    JournalRecord record;
  };
  std::vector<Case> cases;
  cases.push_back({"diagnosis, no controller", RunOf(Procedure::kDiagnosis, Outcome::kFail, 0)});
  // Resetting the unit and the file hashes checks that absent optionals come back as absent.
  cases.back().record.unit.reset();
  cases.back().record.dataFileBefore.reset();
  cases.back().record.dataFileAfter.reset();
  cases.push_back(
      {"backup with kept copies", RunOf(Procedure::kPreReplacement, Outcome::kComplete, 1)});
  cases.push_back({"post-replacement stopped by the operator",
                   RunOf(Procedure::kPostReplacement, Outcome::kStoppedByOperator, 2)});
  cases.push_back({"verify with a difference", fixture::VerifyRun(false, 3)});
  // Optional fields inside verify registers must also round-trip when they are absent.
  cases.back().record.verify->registers[1].fileText.reset();
  cases.back().record.verify->registers[2].unit.reset();
  JournalRecord outside = RunOf(Procedure::kHomeAdjustment, Outcome::kFail, 4);
  outside.face = Face::kWin32;
  // The round trip is expected to keep a second of 60 and an offset of 840 minutes (+14:00).
  outside.time = {{2027, 1, 2, 23, 59, 60}, 14 * 60};
  outside.operatorName = hostile;
  outside.computer = hostile;
  outside.dataFile = "C:\\Users\\anna\\Quensel\\zlk.ini";
  outside.unit->controller = hostile;
  outside.unit->port = hostile;
  outside.reasons = {hostile, "", "second"};
  outside.keptFiles = {{hostile, hostile}};
  outside.dataFileBefore = hostile;
  cases.push_back({"outside texts with any bytes", outside});

  for (const Case& c : cases) {
    const std::string line = JournalLine(c.record);
    // The line breaks inside the hostile texts must be escaped, since the only LF allowed is the
    // one at the end.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << c.name << ": one line, LF at its end";
    std::string why;
    EXPECT_EQ(RecordFromLine(WithoutLineEnd(line), why), c.record) << c.name << ": " << why;
  }
}

// What a journal's reader keeps and what it skips with a note, line by line.
TEST(JournalLineTest, SkipsWhatItCannotTrustWithANote) {
  const std::string first = JournalLine(RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0));
  const std::string second = JournalLine(RunOf(Procedure::kPreReplacement, Outcome::kFail, 1));
  std::string edited = second;
  // The 7 is the length of "\"Fail!\"", the text a failed outcome is written as. Changing it to
  // "Complete!" leaves the line's stored check no longer matching.
  edited.replace(edited.find("\"Fail!\""), 7, "\"Complete!\"");
  // The expected note shows that the CR is read as part of the line, so the line check is not
  // found at its end.
  std::string crlf = WithoutLineEnd(second) + "\r\n";
  struct Case {
    const char* name;
    std::string journal;
    std::vector<JournalRecord> records;
    std::vector<std::string> notes;
  };
  const JournalRecord r0 = RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0);
  const JournalRecord r1 = RunOf(Procedure::kPreReplacement, Outcome::kFail, 1);
  // The last four lines carry a line check that the reader accepts. Their notes show the order of
  // the later checks: that the line is JSON, then its kind, then its format, then its fields.
  // Blank lines give no note, but they do count in the line numbers.
  const Case cases[] = {
      {"empty journal", "", {}, {}},
      {"two whole lines", first + second, {r0, r1}, {}},
      {"blank lines between", "\n" + first + "\n\n" + second, {r0, r1}, {}},
      {"torn last line",
       first + second.substr(0, 90),
       {r0},
       {"Journal line 2 skipped: cut short (no line end)"}},
      {"last line whole but for its LF",
       first + WithoutLineEnd(second),
       {r0},
       {"Journal line 2 skipped: cut short (no line end)"}},
      {"hand-edited outcome",
       first + edited,
       {r0},
       {"Journal line 2 skipped: changed since it was written (its line check does not hold)"}},
      {"saved with CR LF",
       first + crlf,
       {r0},
       {"Journal line 2 skipped: not a whole record of this program (no line check at its "
        "end)"}},
      {"foreign JSON",
       "{\"hello\":1}\n" + first,
       {r0},
       {"Journal line 1 skipped: not a whole record of this program (no line check at its end)"}},
      {"not text",
       std::string("\x00\xff\xfe garbage\n", 12) + first,
       {r0},
       {"Journal line 1 skipped: not a whole record of this program (no line check at its end)"}},
      {"a check that holds over no JSON",
       R"([1,2,"lineSha256":"78be3fc16ff22b91d98d0d6f15712253b45e7ed37fe4f9e78beea0587d251242"})"
       "\n",
       {},
       {"Journal line 1 skipped: not JSON"}},
      {"another kind",
       R"({"kind":"something-else","format":1,"lineSha256":"7df99dfb5cff27df9d11b1831c60021b54bef74f530f7378b6636c119d4c1d84"})"
       "\n",
       {},
       {"Journal line 1 skipped: not a journal record"}},
      {"a later format",
       R"({"kind":"quensel-journal","format":2,"lineSha256":"cb9095214ce0b0fdcae5a46dd65a7cf68b9112fe0b01550bc5968184ebc91fb0"})"
       "\n",
       {},
       {"Journal line 1 skipped: a format this version does not read"}},
      {"fields missing",
       R"({"kind":"quensel-journal","format":1,"time":"2026-12-18T09:00:05+01:00","lineSha256":"e0c17572a8f31574cd35fc9d677fe7dc2c0a78ae41136e380c7b2ab7332a3d8c"})"
       "\n",
       {},
       {"Journal line 1 skipped: \"tool\" is missing or not as this program writes it"}},
  };
  for (const Case& c : cases) {
    const JournalReading reading = ReadJournal(c.journal);
    EXPECT_EQ(reading.records, c.records) << c.name;
    EXPECT_EQ(reading.notes, c.notes) << c.name;
  }
}

// A run killed in the middle of its append leaves half a line; the next run's record stands
// on a line of its own and is read, the torn one skipped.
TEST(JournalLineTest, AnAppendAfterATornLineIsRead) {
  const JournalRecord before = RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0);
  const JournalRecord torn = RunOf(Procedure::kPreReplacement, Outcome::kComplete, 1);
  const JournalRecord next = RunOf(Procedure::kPreReplacement, Outcome::kComplete, 2);
  // The torn record is cut at 200 characters with no LF. With journalEndsMidLine true, the append
  // has to start the next record on a line of its own. The torn part is then ended by a line
  // break, so its note says "no line check" rather than "cut short".
  std::string journal = JournalLine(before) + JournalLine(torn).substr(0, 200);
  journal += JournalAppendText(next, /*journalEndsMidLine=*/true);
  const JournalReading reading = ReadJournal(journal);
  EXPECT_EQ(reading.records, (std::vector<JournalRecord>{before, next}));
  EXPECT_EQ(reading.notes,
            (std::vector<std::string>{"Journal line 2 skipped: not a whole record of this "
                                      "program (no line check at its end)"}));
  // When the journal ends on a whole line, the text to append is the plain line.
  EXPECT_EQ(JournalAppendText(next, false), JournalLine(next));
}

TEST(JournalLineTest, RunTimeReadsOnlyItsOwnForm) {
  // An offset of -90 minutes is written as "-01:30".
  const RunTime time{{2026, 3, 29, 2, 30, 0}, -90};
  EXPECT_EQ(RunTimeText(time), "2026-03-29T02:30:00-01:30");
  EXPECT_EQ(RunTimeFromText("2026-03-29T02:30:00-01:30"), time);
  // Each of these is rejected: a Z suffix, a space in place of T, month 13, offset minutes of 60,
  // a non-digit, and a trailing space.
  for (const char* wrong :
       {"2026-03-29T02:30:00Z", "2026-03-29 02:30:00+01:00", "2026-13-29T02:30:00+01:00",
        "2026-03-29T02:30:00+01:60", "2026-03-29T02:3a:00+01:00", "2026-03-29T02:30:00+01:00 "}) {
    EXPECT_EQ(RunTimeFromText(wrong), std::nullopt) << wrong;
  }
}

}  // namespace
}  // namespace quensel::record
