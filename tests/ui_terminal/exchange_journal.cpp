// Writes the journal of a full exchange (Diagnosis, Pre-replacement, Post-replacement, Home
// position adjustment, a Verify in which everything matches) as the file its argument
// names, for the report's check in a real browser.
#include <fstream>

#include "record/journal_line.h"
#include "tests/record/journal_fixture.h"

int main(int argc, char** argv) {
  using namespace quensel::record;
  using fixture::RunOf;
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << JournalLine(RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0))
      << JournalLine(RunOf(Procedure::kPreReplacement, Outcome::kComplete, 1))
      << JournalLine(RunOf(Procedure::kPostReplacement, Outcome::kComplete, 2))
      << JournalLine(RunOf(Procedure::kHomeAdjustment, Outcome::kComplete, 3))
      << JournalLine(fixture::VerifyRun(true, 4));
  return out ? 0 : 1;
}
