// Writes the journal of a full exchange (Diagnosis, Pre-replacement, Post-replacement, Home
// position adjustment, a Verify of all 80 registers in which everything matches) as the file
// its argument names, for the report's check in a real browser: the table is long enough to
// run onto a second page, where a row cut by the page break would show.
#include <fstream>

#include "record/journal_line.h"
#include "tests/record/journal_fixture.h"

namespace {

quensel::record::JournalRecord WholeVerify() {
  using namespace quensel::record;
  JournalRecord run = fixture::VerifyRun(true, 4);
  run.verify->registers.clear();
  for (std::uint16_t a = 0x2800; a <= 0x284F; ++a) {
    run.verify->registers.push_back(
        fixture::Register(a, static_cast<std::uint16_t>(a - 0x2700), false));
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quensel::record;
  using fixture::RunOf;
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << JournalLine(RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0))
      << JournalLine(RunOf(Procedure::kPreReplacement, Outcome::kComplete, 1))
      << JournalLine(RunOf(Procedure::kPostReplacement, Outcome::kComplete, 2))
      << JournalLine(RunOf(Procedure::kHomeAdjustment, Outcome::kComplete, 3))
      << JournalLine(WholeVerify());
  return out ? 0 : 1;
}
