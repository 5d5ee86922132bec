// Quensel: the maintenance tool for exchanging an actuator's motor unit.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_profile_file.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/termios_serial_port.h"
#include "platform/linux/udev_device_list.h"
#include "ui/display_check.h"
#include "ui/velmora_app.h"

namespace {

quensel::ui::CVelmoraApp theApp;

}  // namespace

int main(int argc, char** argv) {
  // Without a screen the toolkit would stop with its own message; say it plainly instead.
  const std::string program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString()
                                       : std::string("Quensel");
  if (auto problem = quensel::ui::DisplayProblem(
          program, [](const char* name) { return std::getenv(name); }, quensel::ui::LocalXServerAnswers)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }

  QApplication application(argc, argv);
  quensel::linux_platform::SteadyClock clock;
  quensel::linux_platform::UdevDeviceList devices;
  quensel::linux_platform::TermiosSerialPortOpener ports;
  quensel::LinuxProfileFile profile;
  return theApp.InitInstance({clock, devices, ports, profile});
}
