/*
 * Turns the journal beside a data file into an HTML service report and writes it without replacing
 * any file. SaveServiceReport reads and parses the journal and keeps its notes and latest
 * exchange. It renders the HTML with the current time, version, computer name and icon, then
 * creates either the named file or the first free ServiceReportName in the history folder.
 * ShowServiceReport runs it for a session, into the history folder, and logs the notes. It then
 * either warns with the problem or hands the path to the opener, warning only when no browser
 * takes the file.
 */
#include "ui/service_report/service_report_file.h"

#include <algorithm>
#include <cstdio>

#include "data/backup_history.h"
#include "procedures/run_journal.h"
#include "record/journal_line.h"
#include "record/service_report.h"
#include "version/version.h"

namespace quensel {
namespace {

// As many as the history tries for one second's copies.
constexpr int kMaxSuffix = 99;

}  // namespace

// The zero-padded fields keep one second's reports sorting by time. Suffix 1 adds nothing, so the
// first report of a second has no number, and suffix 2 gives "...-report-2.html".
std::string ServiceReportName(const LocalTime& t, int suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "zlk-%04d%02d%02d-%02d%02d%02d-report", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string name = text;
  if (suffix > 1) name += "-" + std::to_string(suffix);
  return name + ".html";
}

SavedServiceReport SaveServiceReport(FileStore& files, WallClock& clock,
                                     const ServiceReportPlace& place) {
  SavedServiceReport saved;
  const std::string journalPath = JournalPathFor(place.dataPath);
  Expected<std::string> journal = files.ReadWhole(journalPath);
  // An absent journal and an unreadable one get different messages; either way nothing is written
  // and path stays empty.
  if (!journal) {
    saved.problem =
        journal.failure().kind == FailureKind::kAbsent
            ? "There is no journal " + journalPath +
                  ": no run has been recorded beside this data file, so there is "
                  "no exchange to report."
            : "The journal " + journalPath + " cannot be read: " + Describe(journal.failure());
    return saved;
  }
  record::JournalReading reading = record::ReadJournal(journal.Value());
  // The notes are moved out before the exchange check, so lines skipped as torn or edited still
  // reach the caller when the journal holds no backup.
  saved.notes = std::move(reading.notes);
  saved.exchange = record::LatestExchange(reading.records);
  if (!saved.exchange) {
    saved.problem = std::string(record::kNoBackup);
    return saved;
  }

  record::ReportInputs inputs;
  // This one time stamp goes into the report and also names the file below, so the two agree.
  inputs.written = RunTimeNow(clock);
  inputs.toolVersion = std::string(kVersion);
  inputs.computer = place.computer;
  inputs.iconPng = std::string(ApplicationIconPng());
  const std::string html = record::ServiceReportHtml(*saved.exchange, inputs);

  // Sets the problem on the shared result and returns a copy of it, so each write failure still
  // carries the exchange and notes already filled in.
  auto cannotWrite = [&](const std::string& path, const SystemFailure& failure) {
    saved.problem = "The service report cannot be written as " + path + ": " + Describe(failure);
    return saved;
  };
  if (place.named) {
    const Expected<Done> created = files.CreateNew(*place.named, html);
    if (!created) {
      if (created.failure().kind == FailureKind::kExists) {
        saved.problem = "The service report is not written: " + *place.named +
                        " exists already, and is never written over.";
        return saved;
      }
      return cannotWrite(*place.named, created.failure());
    }
    saved.path = *place.named;
    return saved;
  }

  // The history folder is there once a backup has been kept; made when it was moved away.
  const std::string folder = BackupHistory::FolderFor(place.dataPath);
  if (const Expected<Done> made = files.MakeFolder(folder); !made) {
    return cannotWrite(folder, made.failure());
  }
  const Expected<std::vector<std::string>> listed = files.ListFolder(folder);
  // A listing that fails counts as an empty folder; CreateNew's kExists failure below still stops
  // any present name from being taken.
  const std::vector<std::string> names = listed ? listed.Value() : std::vector<std::string>{};
  // Names seen in the listing are skipped without a write; with "...-report.html" and
  // "...-report-2.html" present, the first write tried is suffix 3.
  for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
    const std::string name = ServiceReportName(inputs.written.local, suffix);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const std::string path = BackupHistory::PathIn(folder, name);
    const Expected<Done> created = files.CreateNew(path, html);
    if (created) {
      saved.path = path;
      return saved;
    }
    // Taken meanwhile, by another report of the same second: the next suffix.
    if (created.failure().kind != FailureKind::kExists) return cannotWrite(path, created.failure());
  }
  saved.problem = "The service report is not written: every name for " +
                  ServiceReportName(inputs.written.local, 1) + " in " + folder + " is taken.";
  return saved;
}

std::string ServiceReportNotOpened(const std::string& path, const std::string& why) {
  return "The service report is written as\r\n" + path +
         "\r\nbut it could not be opened in a browser: " + why + ".";
}

void ShowServiceReport(Session& session, const std::string& computer, const ReportOpener& open,
                       OperatorMessages& op) {
  const Layers& layers = session.layers();
  const SavedServiceReport saved =
      SaveServiceReport(layers.files, layers.wallClock,
                        ServiceReportPlace{session.dataFile().path(), std::nullopt, computer});
  for (const std::string& note : saved.notes) layers.log.Line(note);
  if (saved.path.empty()) {
    op.Show(Message{saved.problem, Buttons::kOk, Icon::kWarning});
    return;
  }
  if (const std::optional<std::string> why = open(saved.path)) {
    op.Show(Message{ServiceReportNotOpened(saved.path, *why), Buttons::kOk, Icon::kWarning});
  }
}

}  // namespace quensel
