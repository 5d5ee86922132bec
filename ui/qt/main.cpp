// Quensel: the maintenance tool for exchanging an actuator's motor unit.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_identity.h"
#include "platform/run_names.h"
#include "platform/system_layers.h"
#include "procedures/traffic_log_file.h"
#include "ui/qt/font_preload.h"
#include "ui/qt/message_box.h"
#include "ui/qt/velmora_app.h"

namespace {

quensel::qtui::CVelmoraApp theApp;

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

  // --log FILE: every transaction with the controller, for a support person. Never the data
  // file or a copy the history keeps: refused before anything is opened or sent.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const quensel::Layers layers = quensel::LayersOf(system);
  quensel::TrafficLogFile traffic(layers, args, quensel::PlaceOf);

  QApplication application(argc, argv);
  if (const auto& refused = traffic.refused()) {
    system.log->Line(program + ": " + *refused);
    quensel::qtui::ShowMessageBox(nullptr, quensel::LogRefusalMessage(*refused));
    return 1;
  }
  const std::jthread fonts = quensel::qtui::PreloadFontDatabase();
  const int status = theApp.InitInstance(
      traffic.layers(), quensel::JournalSigner{quensel::record::Face::kQt, quensel::LoginName(),
                                               quensel::ComputerName()});
  if (const auto incomplete = traffic.Finish()) system.log->Line(program + ": " + *incomplete);
  return status;
}
