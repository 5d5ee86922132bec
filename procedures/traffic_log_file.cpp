/*
 * Decides whether the path given to --log may be used, opens it if so, and wraps the layers' ports
 * in a TrafficLog that writes every port's traffic to it. Refusal compares the path, through a
 * FilePlaceFinder, with each data file and with the history folder beside each, before anything is
 * opened or emptied. The constructor relies on its members' order: refused_ is settled before
 * file_ is opened, and log_ exists before layers_ takes it as its ports. Finish, after the run,
 * flushes the log, closes the file and says whether a line was lost.
 */
#include "procedures/traffic_log_file.h"

#include <algorithm>
#include <cerrno>

#include "data/backup_history.h"
#include "data/data_file.h"
#include "platform/escaped_text.h"

namespace quensel {

std::optional<std::string> LogOption(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The two-word form needs an argument after "--log"; a trailing "--log" with nothing after it
    // is passed over. The first match wins, so "--log a --log b" gives "a".
    if (args[i] == "--log" && i + 1 < args.size()) return args[i + 1];
    // substr(6) drops the six characters of "--log="; "--log=" alone gives an empty path.
    if (args[i].starts_with("--log=")) return args[i].substr(6);
  }
  return std::nullopt;
}

std::string WindowDataFile(const Layers& layers) {
  // Any message about forming the path goes to DiagnosticLog::Discard rather than to the layers'
  // log.
  return DataFile(layers.files, DiagnosticLog::Discard(), layers.codePage).Path();
}

Message LogRefusalMessage(const std::string& refused) {
  std::string text = refused;
  // Only an ASCII lower-case first letter is raised, so "the log file X ..." becomes "The log file
  // X ...". Any other first character is kept, and the added period closes the sentence.
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  return Message{text + ".", Buttons::kOk, Icon::kError};
}

namespace {

bool SameFile(const FilePlace& a, const FilePlace& b) {
  // When either place names an existing file, both must, and it must be the same file. An existing
  // file and a path not yet made never match.
  if (a.file || b.file) return a.file && b.file && *a.file == *b.file;
  // Neither exists yet: the log would be made where the procedures make the data file.
  return !a.folders.empty() && !b.folders.empty() && a.folders.front() == b.folders.front() &&
         a.name == b.name;
}

// Whether the log is the folder `folder` or lies in it, or in a folder below it.
bool Within(const FilePlace& log, const FilePlace& folder) {
  // A history folder that does not exist yet (no file) contains nothing. Otherwise the log lies
  // within it when it is that folder or has it among its folders.
  return folder.file && (log.file == folder.file ||
                         std::ranges::find(log.folders, *folder.file) != log.folders.end());
}

std::optional<std::string> Refusal(const std::string& path,
                                   const std::vector<std::string>& dataFiles,
                                   const FilePlaceFinder& placeOf) {
  const FilePlace log = placeOf(path);
  for (const std::string& data : dataFiles) {
    // An empty data path is not compared.
    if (data.empty()) continue;
    if (SameFile(log, placeOf(data))) {
      return "the log file " + EscapeControlCharacters(path) + " is the data file " +
             EscapeControlCharacters(data) + ": give the log another path";
    }
    // Each data file is checked for both collisions before the next one is checked, so the first
    // data file the log collides with gives the message.
    const std::string history = BackupHistory::FolderFor(data);
    if (Within(log, placeOf(history))) {
      return "the log file " + EscapeControlCharacters(path) + " lies in " +
             EscapeControlCharacters(history) +
             ", the data file's history folder: give the log another path";
    }
  }
  return std::nullopt;
}

}  // namespace

TrafficLogFile::TrafficLogFile(const Layers& layers, const std::vector<std::string>& args,
                               const FilePlaceFinder& placeOf)
    : TrafficLogFile(layers, LogOption(args), {WindowDataFile(layers)}, placeOf) {}

TrafficLogFile::TrafficLogFile(const Layers& layers, const std::optional<std::string>& path,
                               const std::vector<std::string>& dataFiles,
                               const FilePlaceFinder& placeOf)
    : path_(path),
      refused_(path ? Refusal(*path, dataFiles, placeOf) : std::nullopt),
      // Opened, and an earlier file of that name emptied, only once it is known not to be data.
      file_(path && !refused_ ? std::ofstream(*path, std::ios::binary | std::ios::trunc)
                              : std::ofstream()),
      log_(std::make_unique<TrafficLog>(layers.ports, layers.clock,
                                        path && !refused_ && file_.good() ? &file_ : nullptr)),
      layers_(layers.WithPorts(*log_)) {
  if (path_ && !refused_ && !file_.good()) {
    // Refusal found nothing, but the stream did not open. log_ was built without a file, and the
    // run is refused like the other cases.
    refused_ = "the log file " + EscapeControlCharacters(*path_) + " cannot be written";
  }
}

std::optional<std::string> TrafficLogFile::Finish() {
  // A refused or absent log wrote nothing, so it has nothing to report.
  if (!path_ || refused_ || !log_) return std::nullopt;
  std::optional<std::string> why = log_->Finish();
  // errno is cleared so that a code read below comes only from this close.
  errno = 0;
  file_.close();
  // A reason given by the TrafficLog itself wins. The stream's failure is consulted only when the
  // TrafficLog gave none.
  if (!why && file_.fail()) why = WhyWriteFailed(errno);
  if (!why) return std::nullopt;
  return "the log " + EscapeControlCharacters(*path_) + " is incomplete: " + *why;
}

}  // namespace quensel
