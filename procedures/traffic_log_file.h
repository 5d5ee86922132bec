#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/traffic_log.h"
#include "platform/file_identity.h"
#include "procedures/operator.h"
#include "procedures/session.h"

namespace quensel {

// The value of "--log FILE" or "--log=FILE" among a program's arguments.
std::optional<std::string> LogOption(const std::vector<std::string>& args);

// Which file a path names (PlaceOf on the running system).
using FilePlaceFinder = std::function<FilePlace(const std::string& path)>;

// The data file a window works on: zlk.ini in the current directory.
std::string WindowDataFile(const Layers& layers);

// A refusal as a window's message box says it: one sentence, an error.
Message LogRefusalMessage(const std::string& refused);

// What --log gives a program, and the one way every face opens it: its layers with every
// port it opens written to the file, and every other member (the wall clock that keeps the
// backup history among them) as it was. Without a path nothing is written.
//
// A log never touches the data: a path that names one of the run's data files (through any
// link) or lies in the history folder beside one is refused before the file is opened, so
// the data file and its kept copies stay as they are. A log that is used replaces an
// earlier file of that name.
class TrafficLogFile {
 public:
  // A window program's run: the log named among its arguments, the window's data file.
  TrafficLogFile(const Layers& layers, const std::vector<std::string>& args,
                 const FilePlaceFinder& placeOf);
  // A run whose options name the log and the data files it works on.
  TrafficLogFile(const Layers& layers, const std::optional<std::string>& path,
                 const std::vector<std::string>& dataFiles, const FilePlaceFinder& placeOf);
  TrafficLogFile(const TrafficLogFile&) = delete;
  TrafficLogFile& operator=(const TrafficLogFile&) = delete;

  // Why the log is not used, and the run must not begin: "the log file X is the data file",
  // "... lies in the history folder ...", "... cannot be written". Nullopt when it may go on.
  const std::optional<std::string>& refused() const { return refused_; }
  const Layers& layers() const { return layers_; }
  TrafficLog& ports() { return *log_; }

  // After the run, once no port is open: the last lines written and the file closed. Says
  // "the log X is incomplete: <why>" when a line did not reach the file; nullopt otherwise.
  std::optional<std::string> Finish();

 private:
  std::optional<std::string> path_;
  std::optional<std::string> refused_;
  std::ofstream file_;
  std::unique_ptr<TrafficLog> log_;
  Layers layers_;
};

}  // namespace quensel
