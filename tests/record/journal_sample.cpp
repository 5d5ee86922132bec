// Writes a journal of the fixture's runs, one of every procedure and outcome and one with
// hostile outside texts, to the file named by its argument, for the schema check.
#include <fstream>

#include "record/journal_line.h"
#include "tests/record/journal_fixture.h"

int main(int argc, char** argv) {
  using namespace quensel::record;
  using fixture::RunOf;
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  int index = 0;
  for (const Procedure procedure : {Procedure::kDiagnosis, Procedure::kPreReplacement,
                                    Procedure::kPostReplacement, Procedure::kHomeAdjustment}) {
    for (const Outcome outcome : {Outcome::kComplete, Outcome::kFail, Outcome::kStoppedByOperator,
                                  Outcome::kReplaceable, Outcome::kNotReplaceable}) {
      out << JournalLine(RunOf(procedure, outcome, index++));
    }
  }
  out << JournalLine(fixture::VerifyRun(true, index++));
  JournalRecord verify = fixture::VerifyRun(false, index++);
  verify.verify->registers[0].fileText.reset();
  verify.verify->registers[1].unit.reset();
  out << JournalLine(verify);
  JournalRecord hostile = RunOf(Procedure::kDiagnosis, Outcome::kFail, index++);
  std::string text = "\"\\x41\\\n";
  text += '\xff';
  text += '\0';
  hostile.unit->controller = text;
  hostile.operatorName = text;
  hostile.reasons.push_back(text);
  out << JournalLine(hostile);
  JournalRecord bare = RunOf(Procedure::kDiagnosis, Outcome::kFail, index++);
  bare.unit.reset();
  bare.dataFileBefore.reset();
  bare.dataFileAfter.reset();
  out << JournalLine(bare);
  return out ? 0 : 1;
}
