#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/operator.h"
#include "procedures/session.h"
#include "record/journal_record.h"

// One run's record in the service journal ("zlk-history/journal.jsonl" beside the session's
// data file): gathered while the run goes on, written whole with one flushed append before
// the run's outcome is shown. A session that keeps no journal gathers and writes nothing.
namespace quensel {

// The journal of the history folder beside the data file at `dataPath`.
std::string JournalPathFor(const std::string& dataPath);

// The local time with its offset from UTC: the difference of the two clocks' readings, to
// the nearest minute, so that a second ticking between the two reads does not show.
record::RunTime RunTimeNow(WallClock& clock);

// The messages a run tells the operator pass through here to `inner`; the ones that tell
// why it went wrong (OK boxes with a warning or an error that confirm nothing) are kept as
// the record's reasons.
class ReasonRecorder : public OperatorMessages {
 public:
  explicit ReasonRecorder(OperatorMessages& inner) : inner_(inner) {}
  Answer Show(const Message& message) override;
  const std::vector<std::string>& reasons() const { return reasons_; }
  // Whether the operator answered a question No or Cancel.
  bool declined() const { return declined_; }
  // Whether `text` was told.
  bool Told(std::string_view text) const;

 private:
  OperatorMessages& inner_;
  std::vector<std::string> reasons_;
  bool declined_ = false;
};

class RunRecord {
 public:
  // Whether the model identity the link read before the run is the run's own: the
  // Post-replacement dialog's, whose pre-check read it of this unit on the same click.
  enum class EarlierReads { kForget, kKeep };

  // At the run's start: the time, the data file's SHA-256 before it and a clean slate for
  // the kept copies (and the model identity). `dataPath` is the file the run works on.
  RunRecord(Session& session, record::Procedure procedure, std::string dataPath,
            EarlierReads earlier = EarlierReads::kForget);

  bool active() const { return active_; }
  // The link has opened its controller's port: the run talked to that controller.
  void ControllerOpened();
  // Writes the record: the outcome, `reasons` as shown, the model identity as the link read
  // it, the copies kept, the data file's SHA-256 after it and, for a Verify, its findings.
  // True once written, or when the session keeps no journal; false after telling the log
  // why it could not be written. Once only.
  bool Write(record::Outcome outcome, const std::vector<std::string>& reasons,
             std::optional<record::VerifyFindings> verify = std::nullopt);

 private:
  std::optional<std::string> DataFileSha256();

  Session& session_;
  bool active_ = false;
  bool opened_ = false;
  record::JournalRecord record_;
};

// After the outcome has been shown, when its record could not be written: a window's box.
// The terminal has said so on its diagnostic log already, and shows no box.
Message JournalWarning();
bool WarnsOfJournalInABox(const Session& session);

}  // namespace quensel
