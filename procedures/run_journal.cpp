/*
 * Records each procedure run and appends it as one line to a journal kept in the data file's
 * history folder. A RunRecord is built at the run's start, and only when the session has a journal
 * signer. It takes the time, tool, signer, procedure and a hash of the data file then.
 * ControllerOpened marks that the unit can be identified, and Write, called once at the end, adds
 * the outcome, the reasons, the unit, the kept copies and the file's new hash, then appends.
 * ReasonRecorder sits between a procedure and the operator and collects failure texts as the
 * reasons.
 */
#include "procedures/run_journal.h"

#include <chrono>
#include <utility>

#include "data/backup_history.h"
#include "procedures/messages.h"
#include "record/journal_line.h"
#include "record/sha256.h"
#include "version/version.h"

namespace quensel {

namespace {

constexpr std::string_view kJournalName = "journal.jsonl";
constexpr std::string_view kTool = "Quensel";

// The last part of a path, as the history's copies are named in it.
std::string NameOf(const std::string& path) {
  // Either separator counts: "a/b\c" gives "c", and a path with neither is returned whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

record::RunTime RunTimeNow(WallClock& clock) {
  const LocalTime local = clock.Now();
  const UtcTime utc = clock.NowUtc();
  using namespace std::chrono;
  const sys_days date = year{local.year} / month{static_cast<unsigned>(local.month)} /
                        day{static_cast<unsigned>(local.day)};
  const sys_seconds localAsUtc =
      date + hours{local.hour} + minutes{local.minute} + seconds{local.second};
  // The local fields are read as if they were UTC, so their distance from the true UTC instant is
  // the local offset in seconds.
  const auto difference = (localAsUtc - utc).count();
  // Integer division truncates toward zero, so adding or subtracting 30 first rounds to the
  // nearest minute: 3599 s gives 3629 / 60 = 60, and -3599 gives -60.
  const auto offset = (difference >= 0 ? difference + 30 : difference - 30) / 60;
  return record::RunTime{local, static_cast<int>(offset)};
}

std::string JournalPathFor(const std::string& dataPath) {
  const std::string folder = BackupHistory::FolderFor(dataPath);
  // A backslash is used only when the folder has backslashes and no slash; otherwise a slash is
  // used.
  const char separator =
      folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos ? '\\' : '/';
  return folder + separator + std::string(kJournalName);
}

Answer ReasonRecorder::Show(const Message& message) {
  // A box that lets something follow it (the home warning) is no reason of a failure.
  if (message.buttons == Buttons::kOk && message.icon != Icon::kNone &&
      message.confirms == Confirms::kNothing) {
    reasons_.push_back(message.text);
  }
  const Answer answer = inner_.Show(message);
  // Only a question box can be declined; a No or Cancel there marks the run as declined.
  if (message.buttons != Buttons::kOk && (answer == Answer::kNo || answer == Answer::kCancel)) {
    declined_ = true;
  }
  return answer;
}

bool ReasonRecorder::Told(std::string_view text) const {
  for (const std::string& reason : reasons_) {
    if (reason == text) return true;
  }
  return false;
}

RunRecord::RunRecord(Session& session, record::Procedure procedure, std::string dataPath,
                     EarlierReads earlier)
    : session_(session), active_(session.journalSigner().has_value()) {
  // Without a signer nothing is filled in, and Write returns true without writing.
  if (!active_) return;
  const JournalSigner& signer = *session.journalSigner();
  record_.time = RunTimeNow(session.layers().wallClock);
  record_.tool = std::string(kTool);
  record_.toolVersion = std::string(kVersion);
  record_.face = signer.face;
  record_.operatorName = signer.operatorName;
  record_.computer = signer.computer;
  record_.procedure = procedure;
  record_.dataFile = std::move(dataPath);
  record_.dataFileBefore = DataFileSha256();
  // kForget drops a model identity read earlier, so the unit recorded holds only what this run
  // reads.
  if (earlier == EarlierReads::kForget) session.link().ForgetModelIdentity();
  session.TakeKeptCopies();  // only what this run keeps is its own
}

void RunRecord::ControllerOpened() { opened_ = true; }

std::optional<std::string> RunRecord::DataFileSha256() {
  if (record_.dataFile.empty()) return std::nullopt;
  const Expected<std::string> bytes = session_.layers().files.ReadWhole(record_.dataFile);
  if (!bytes) return std::nullopt;
  return record::Sha256Hex(bytes.Value());
}

bool RunRecord::Write(record::Outcome outcome, const std::vector<std::string>& reasons,
                      std::optional<record::VerifyFindings> verify) {
  if (!active_) return true;
  // Cleared before any writing, so a second Write returns true and appends nothing more.
  active_ = false;
  ControllerLink& link = session_.link();
  // The unit is described only after the link was opened during this run.
  if (opened_) {
    record_.unit = record::UnitIdentity{link.controllerIdentity().Describe(),
                                        "COM" + std::to_string(link.openPortNumber()),
                                        link.modelIdentityRead()};
  }
  record_.outcome = outcome;
  record_.reasons = reasons;
  FileStore& files = session_.layers().files;
  for (const std::string& path : session_.TakeKeptCopies()) {
    const Expected<std::string> bytes = files.ReadWhole(path);
    // A kept copy that cannot be read back is left out of the record.
    if (bytes) record_.keptFiles.push_back({NameOf(path), record::Sha256Hex(bytes.Value())});
  }
  record_.dataFileAfter = DataFileSha256();
  record_.verify = std::move(verify);

  const std::string& dataPath = session_.dataFile().path();
  const std::string journal = JournalPathFor(dataPath);
  const auto fail = [&](const std::string& why) {
    session_.layers().log.Line("Writing the record of this run to " + journal + " failed: " + why);
    return false;
  };
  // The journal sits beside the session's current data file; without one, the failure is logged
  // and false returned.
  if (dataPath.empty()) return fail("there is no data file to keep it beside");
  const Expected<Done> made = files.MakeFolder(BackupHistory::FolderFor(dataPath));
  if (!made) return fail("making the folder: " + Describe(made.failure()));
  const Expected<Done> appended = files.AppendLine(
      journal, [&](bool endsMidLine) { return record::JournalAppendText(record_, endsMidLine); });
  if (!appended) return fail(Describe(appended.failure()));
  return true;
}

Message JournalWarning() {
  return Message{std::string(text::kJournalCannotBeWritten), Buttons::kOk, Icon::kWarning};
}

bool WarnsOfJournalInABox(const Session& session) {
  // A terminal signer gets no warning box; any other face does.
  return session.journalSigner() && session.journalSigner()->face != record::Face::kTerminal;
}

}  // namespace quensel
