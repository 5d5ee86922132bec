#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/journal_record.h"

// The latest exchange of a motor unit that a journal tells of, and whether it is proven.
namespace quensel::record {

// Told, with nothing written, when the journal holds no backup.
inline constexpr std::string_view kNoBackup =
    "The journal holds no complete Pre-replacement backup: there is no exchange to report.";
inline constexpr std::string_view kRestoredAndVerified = "Model data restored and verified";

struct Exchange {
  // Oldest first: the Diagnosis just before the backup when there is one (with any backup
  // attempts that did not complete between the two), the backup, and every run after it.
  std::vector<JournalRecord> runs;
  std::size_t backup = 0;  // the complete Pre-replacement, in `runs`

  const JournalRecord& Backup() const { return runs[backup]; }
  // The last run of `procedure` in the exchange; nullptr when there is none.
  const JournalRecord* Latest(Procedure procedure) const;
};

// From a journal's records, oldest first: the latest complete Pre-replacement and every run
// after it, with the Diagnosis before it. Nullopt when no backup completed.
std::optional<Exchange> LatestExchange(const std::vector<JournalRecord>& records);

struct ExchangeVerdict {
  bool verified = false;
  // kRestoredAndVerified, or what is missing or failed, in plain words.
  std::string text;
};

// Verified only when the latest Post-replacement that did anything (one the operator stopped
// at its question changed nothing) completed, and the latest Verify after it found every
// register as it should be.
ExchangeVerdict VerdictOf(const Exchange& exchange);

// The report's data as one JSON object, for programs: {"verified", "verdict", "backup" (the
// backup's index in "runs"), "runs" (each as its journal line holds it)}. Ends in LF.
std::string ExchangeJson(const Exchange& exchange);

}  // namespace quensel::record
