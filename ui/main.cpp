// Quensel: the maintenance tool for exchanging an actuator's motor unit.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <string>

#include "platform/system_layers.h"
#include "ui/velmora_app.h"

namespace {

quensel::ui::CVelmoraApp theApp;

}  // namespace

int main(int argc, char** argv) {
  quensel::SystemLayers system = quensel::MakeSystemLayers();

  // Without a screen the toolkit would stop with its own message; say it plainly instead.
  const std::string program =
      argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString()
               : std::string("Quensel");
  if (auto problem = system.display->Problem(program)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }

  QApplication application(argc, argv);
  return theApp.InitInstance({*system.clock, *system.devices, *system.ports, *system.files,
                              *system.log, system.wallClock.get()});
}
