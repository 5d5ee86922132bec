/*
 * Finds the latest exchange of a motor unit in a journal's records and judges whether it ended
 * restored and verified. LatestExchange cuts the records down to that exchange and notes the
 * backup's index within it. VerdictOf looks only at the runs after that index. ExchangeJson puts
 * the verdict and every run's journal line into one object. Every search runs from the end, so the
 * records must be oldest first.
 */
#include "record/exchange.h"

#include "json/json_writer.h"
#include "record/journal_line.h"

namespace quensel::record {

namespace {

bool IsBackup(const JournalRecord& run) {
  // A backup counts only when a Pre-replacement completed; a failed or stopped one is only an
  // attempt.
  return run.procedure == Procedure::kPreReplacement && run.outcome == Outcome::kComplete;
}

}  // namespace

const JournalRecord* Exchange::Latest(Procedure procedure) const {
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (it->procedure == procedure) return &*it;
  }
  return nullptr;
}

std::optional<Exchange> LatestExchange(const std::vector<JournalRecord>& records) {
  std::size_t backup = records.size();
  // Searches from the newest record, so the latest complete backup starts the exchange and
  // everything before it is left out.
  for (std::size_t i = records.size(); i-- > 0;) {
    if (IsBackup(records[i])) {
      backup = i;
      break;
    }
  }
  if (backup == records.size()) return std::nullopt;
  // Back over the attempts at the same backup that did not complete, to the Diagnosis that
  // came before them; without one, the exchange starts at the backup itself.
  std::size_t first = backup;
  // Example: Diagnosis, Pre-replacement (failed), Pre-replacement (complete), Verify gives first =
  // 0 and backup = 2. If a Verify comes just before the complete Pre-replacement, the walk stops
  // at it and the exchange begins at the backup.
  for (std::size_t i = backup; i-- > 0;) {
    if (records[i].procedure == Procedure::kDiagnosis) {
      first = i;
      break;
    }
    if (records[i].procedure != Procedure::kPreReplacement) break;
  }
  Exchange exchange;
  exchange.runs.assign(records.begin() + static_cast<std::ptrdiff_t>(first), records.end());
  // The backup's index is counted from the exchange's first run, so Backup() can index runs with
  // it.
  exchange.backup = backup - first;
  return exchange;
}

ExchangeVerdict VerdictOf(const Exchange& exchange) {
  // The latest Post-replacement that may have written to the unit.
  std::size_t post = exchange.runs.size();
  // i-- > backup + 1 makes backup + 1 the last index tried, so only runs after the backup count. A
  // Post-replacement the operator stopped is passed over, and an earlier one that did run decides.
  for (std::size_t i = exchange.runs.size(); i-- > exchange.backup + 1;) {
    const JournalRecord& run = exchange.runs[i];
    if (run.procedure == Procedure::kPostReplacement &&
        run.outcome != Outcome::kStoppedByOperator) {
      post = i;
      break;
    }
  }
  if (post == exchange.runs.size()) {
    return {false,
            "Not restored: no Post-replacement ran after the backup, so the model data was not "
            "written to a new motor unit."};
  }
  // Any outcome other than complete leaves the unit unproven, even when a later Verify matched.
  if (exchange.runs[post].outcome != Outcome::kComplete) {
    return {false,
            "Not restored: the latest Post-replacement failed, so the new motor unit may not "
            "hold the model data."};
  }
  const JournalRecord* verify = nullptr;
  // Only a Verify after the chosen Post-replacement is considered; one between the backup and it
  // is not.
  for (std::size_t i = exchange.runs.size(); i-- > post + 1;) {
    if (exchange.runs[i].procedure == Procedure::kVerify) {
      verify = &exchange.runs[i];
      break;
    }
  }
  if (!verify) {
    return {false,
            "Not verified: the model data was written, but no Verify ran after the "
            "Post-replacement."};
  }
  // A Verify record without findings is treated like one whose findings did not all match.
  if (!verify->verify || !verify->verify->everythingMatches) {
    std::string text =
        "Not verified: the model data was written, but the latest Verify did not find "
        "everything as it should be";
    // The summary is preferred, as it stands. Otherwise the result word is added with a period, or
    // a bare period when neither is there.
    if (verify->verify && !verify->verify->summary.empty()) {
      text += ": " + verify->verify->summary;
    } else if (verify->verify && !verify->verify->result.empty()) {
      text += ": " + verify->verify->result + ".";
    } else {
      text += ".";
    }
    return {false, text};
  }
  return {true, std::string(kRestoredAndVerified)};
}

std::string ExchangeJson(const Exchange& exchange) {
  const ExchangeVerdict verdict = VerdictOf(exchange);
  JsonWriter json;
  json.BeginObject()
      .Bool("verified", verdict.verified)
      .String("verdict", verdict.text)
      .Number("backup", static_cast<long long>(exchange.backup));
  json.BeginArray("runs");
  // Each run goes in as the exact text of its journal line, its line check included, rather than
  // being rebuilt from the record.
  for (const JournalRecord& run : exchange.runs) json.Raw({}, JournalLine(run));
  json.EndArray().EndObject();
  return json.text() + "\n";
}

}  // namespace quensel::record
