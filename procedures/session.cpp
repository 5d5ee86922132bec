#include "procedures/session.h"

namespace quensel {

Layers LayersOf(const SystemLayers& system) {
  return Layers{*system.clock, *system.devices,  *system.ports,    *system.files,
                *system.log,   *system.codePage, *system.wallClock};
}

Session::Session(const Layers& layers)
    : layers_(layers),
      link_(layers.clock, layers.devices, layers.ports, layers.log),
      file_(layers.files, layers.log, layers.codePage) {
  file_.KeepHistory(layers.wallClock);
}

}  // namespace quensel
