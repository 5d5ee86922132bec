/*
 * Reads --log from the arguments and, when it names a file, wraps the layers' serial ports in a
 * TrafficLog that writes into it.
 */
#include "tools/quensel-cli/traffic_log_file.h"

namespace quensel::cli {

std::optional<std::string> LogOption(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first match returns; a bare --log as the last argument has no value and is passed over.
    if (args[i] == "--log" && i + 1 < args.size()) return args[i + 1];
    if (args[i].starts_with("--log=")) return args[i].substr(6);
  }
  return std::nullopt;
}

namespace {

Layers WithPorts(const Layers& layers, SerialPortOpener* ports) {
  if (ports == nullptr) return layers;
  return Layers{layers.clock, layers.devices, *ports, layers.files, layers.log, layers.codePage};
}

}  // namespace

// Members are built in declaration order: the file opens, the log exists only if it opened, and
// layers_ takes the log as its ports.
TrafficLogFile::TrafficLogFile(const Layers& layers, const std::optional<std::string>& path)
    : file_(path ? std::ofstream(*path, std::ios::binary | std::ios::trunc) : std::ofstream()),
      log_(path && file_.good() ? std::make_unique<TrafficLog>(layers.ports, layers.clock, &file_)
                                : nullptr),
      failed_(path && !file_.good()),
      layers_(WithPorts(layers, log_.get())) {}

}  // namespace quensel::cli
