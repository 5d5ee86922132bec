#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "procedures/session.h"
#include "tools/quensel-cli/traffic_log.h"

namespace quensel::cli {

// The value of "--log FILE" or "--log=FILE" among a program's arguments.
std::optional<std::string> LogOption(const std::vector<std::string>& args);

// What --log gives a program: its layers with every port it opens written to the file.
// Without a path the layers pass through unchanged.
class TrafficLogFile {
 public:
  TrafficLogFile(const Layers& layers, const std::optional<std::string>& path);
  TrafficLogFile(const TrafficLogFile&) = delete;
  TrafficLogFile& operator=(const TrafficLogFile&) = delete;

  bool failed() const { return failed_; }  // the file cannot be written
  const Layers& layers() const { return layers_; }

 private:
  std::ofstream file_;
  std::unique_ptr<TrafficLog> log_;
  bool failed_ = false;
  Layers layers_;
};

}  // namespace quensel::cli
