/*
 * Builds a run's session from its layers. The controller link and the data file draw on the same
 * clock, ports, file store and log. The data file's backup history is stamped by the wall clock.
 */
#include "procedures/session.h"

namespace quensel {

Layers LayersOf(const SystemLayers& system) {
  return Layers{*system.clock, *system.devices,  *system.ports,    *system.files,
                *system.log,   *system.codePage, *system.wallClock};
}

std::string RunDataFile(const Layers& layers, const std::optional<std::string>& named) {
  // A named path is taken as given, even an empty one. The default zlk.ini path is formed only
  // when the face names none.
  if (named) return *named;
  return DataFile(layers.files, layers.log, layers.codePage).Path();
}

Session::Session(const Layers& layers) : Session(layers, RunDataFile(layers)) {}

Session::Session(const Layers& layers, std::string dataFilePath)
    : layers_(layers),
      link_(layers.clock, layers.devices, layers.ports, layers.log),
      files_(layers.files, layers.log, layers.codePage),
      dataFile_(files_, std::move(dataFilePath)) {
  files_.KeepHistory(layers.wallClock);
}

}  // namespace quensel
