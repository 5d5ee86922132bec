// A journal of 10,000 runs (2,000 exchanges of Diagnosis, Pre-replacement, Post-replacement,
// Home position adjustment and a Verify of all 80 registers) written to a file, then read
// back and its latest exchange written as the service report, as `quensel-cli report` does.
// Prints the journal's size, the time of each step and the report's size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "record/exchange.h"
#include "record/journal_line.h"
#include "record/service_report.h"

namespace {

using quensel::record::JournalRecord;
using quensel::record::Outcome;
using quensel::record::Procedure;

// With five procedures in a cycle, 10,000 runs make 2,000 exchanges; main also requires exactly
// this many records to read back.
constexpr int kRuns = 10000;

// Builds run `index` deterministically. Runs 5k to 5k+4 share the serial "SN k" and go through
// kOrder in turn, so each group of five forms one exchange of one unit.
JournalRecord RunAt(int index) {
  static constexpr Procedure kOrder[] = {Procedure::kDiagnosis, Procedure::kPreReplacement,
                                         Procedure::kPostReplacement, Procedure::kHomeAdjustment,
                                         Procedure::kVerify};
  JournalRecord run;
  // The runs are 7 minutes apart, with each field kept in range (day 1 to 28, month 1 to 12). For
  // example, index 1000 gives 7000 minutes, which is month 1, day 1 + 4 = 5, hour 116 % 24 = 20,
  // minute 40.
  const int minutes = index * 7;
  run.time.local = {2026,
                    1 + (minutes / (60 * 24 * 28)) % 12,
                    1 + (minutes / (60 * 24)) % 28,
                    (minutes / 60) % 24,
                    minutes % 60,
                    0};
  run.time.utcOffsetMinutes = 60;
  run.tool = "Quensel";
  run.toolVersion = "1.0.0";
  run.operatorName = "technician";
  run.computer = "service-laptop-7";
  run.procedure = kOrder[index % 5];
  run.dataFile = "/home/technician/Quensel/zlk.ini";
  run.unit = quensel::record::UnitIdentity{
      "ZLK-C100 SN " + std::to_string(index / 5), "COM3", {std::uint16_t{3100}, 27, 513}};
  // Only the Diagnosis run ends as replaceable; every other procedure ends complete.
  run.outcome = run.procedure == Procedure::kDiagnosis ? Outcome::kReplaceable : Outcome::kComplete;
  run.dataFileBefore = std::string(64, 'a');
  run.dataFileAfter = std::string(64, 'b');
  // Only the Pre-replacement run lists kept backup files.
  if (run.procedure == Procedure::kPreReplacement) {
    run.keptFiles = {{"zlk-20260101-090000-before-backup.ini", std::string(64, 'a')},
                     {"zlk-20260101-090000-backup.ini", std::string(64, 'b')}};
  }
  if (run.procedure == Procedure::kVerify) {
    quensel::record::VerifyFindings findings;
    findings.result = "matches";
    findings.everythingMatches = true;
    // Three blocks of 32, 32 and 16 registers make 80. Their addresses are ACT1 0x2800 to 0x281f,
    // ACT2 0x2820 to 0x283f, and MOT 0x2840 to 0x284f.
    for (int block = 0; block < 3; ++block) {
      const int count = block == 2 ? 16 : 32;
      for (int i = 0; i < count; ++i) {
        quensel::record::VerifyRegister r;
        r.block = block == 0 ? "ACT1" : block == 1 ? "ACT2" : "MOT";
        r.address = static_cast<std::uint16_t>(0x2800 + block * 0x20 + i);
        // "ADR_" plus four hex digits plus the terminator is 9 bytes, well inside 16.
        char key[16];
        std::snprintf(key, sizeof key, "ADR_%04x", static_cast<unsigned>(r.address));
        r.key = key;
        // The file text and the unit value are the same number (at most 31 * 37 = 1147, which fits
        // a uint16), which is consistent with every register's "matches" verdict.
        r.fileText = std::to_string(i * 37);
        r.unit = static_cast<std::uint16_t>(i * 37);
        r.role = "written";
        r.verdict = "matches";
        findings.registers.push_back(r);
      }
    }
    run.verify = findings;
  }
  return run;
}

// Uses the monotonic clock and returns fractional milliseconds.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "quensel-record-bench";
  std::filesystem::create_directories(folder);
  const std::filesystem::path journalPath = folder / "journal.jsonl";
  {
    // The stream lives in its own scope, so the journal is flushed and closed before it is read
    // back. Writing it comes before `start` and is not timed.
    std::ofstream out(journalPath, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kRuns; ++i) out << quensel::record::JournalLine(RunAt(i));
  }

  // All three timings count from this one start; the printout shows each step as a difference
  // between them.
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(journalPath, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double readMs = MillisecondsSince(start);
  const quensel::record::JournalReading reading = quensel::record::ReadJournal(text);
  const double parsedMs = MillisecondsSince(start);
  const std::optional<quensel::record::Exchange> exchange =
      quensel::record::LatestExchange(reading.records);
  // Any lost record, any parse note or no exchange at all aborts with status 1, before a report is
  // built or timings are printed.
  if (!exchange || reading.records.size() != kRuns || !reading.notes.empty()) {
    std::fprintf(stderr, "record_bench: the journal did not read back whole\n");
    return 1;
  }
  quensel::record::ReportInputs inputs;
  // The report's written time is that of the last run in the journal.
  inputs.written = reading.records.back().time;
  inputs.toolVersion = "1.0.0";
  inputs.computer = "service-laptop-7";
  inputs.iconPng = std::string(4096, '\x42');  // about the size of the application icon
  const std::string report = quensel::record::ServiceReportHtml(*exchange, inputs);
  {
    std::ofstream out(folder / "report.html", std::ios::binary | std::ios::trunc);
    out << report;
  }
  // The total includes writing report.html to disk.
  const double totalMs = MillisecondsSince(start);

  // file_size returns uintmax_t, which matches %ju; the file is measured before the folder is
  // removed.
  std::printf("journal: %d runs, %ju bytes\n", kRuns,
              static_cast<std::uintmax_t>(std::filesystem::file_size(journalPath)));
  std::printf("read the file: %.1f ms; parsed and checked every line: %.1f ms\n", readMs,
              parsedMs - readMs);
  std::printf("latest exchange and its report written: %.1f ms\n", totalMs - parsedMs);
  std::printf("total: %.1f ms; report: %zu bytes\n", totalMs, report.size());
  std::filesystem::remove_all(folder);
  return 0;
}
