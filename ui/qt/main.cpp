// Quensel: the maintenance tool for exchanging an actuator's motor unit.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_layers.h"
#include "tools/quensel-cli/traffic_log_file.h"
#include "ui/qt/font_preload.h"
#include "ui/qt/velmora_app.h"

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

  // --log FILE: every transaction with the controller, for a support person.
  const std::vector<std::string> args(argv + 1, argv + argc);
  quensel::cli::TrafficLogFile traffic(quensel::LayersOf(system), quensel::cli::LogOption(args));
  if (traffic.failed()) {
    std::fprintf(stderr, "%s: the log file cannot be written\n", program.c_str());
    return 1;
  }

  QApplication application(argc, argv);
  const std::jthread fonts = quensel::ui::PreloadFontDatabase();
  return theApp.InitInstance(traffic.layers());
}
