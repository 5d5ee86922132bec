#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "platform/linux/termios_serial_port.h"
#include "platform/serial_port.h"
#include "sim/pty_runner.h"

namespace quensel::testing_support {

// The controller of a PtyRunner as COM1: listed while its line is up, opened through the
// real termios layer at the runner's slave path.
class PtyPorts : public DeviceList, public SerialPortOpener {
 public:
  explicit PtyPorts(sim::PtyRunner& runner) : runner_(runner) {}

  std::optional<std::vector<PresentDevice>> PresentDevices() override {
    std::vector<PresentDevice> devices;
    if (!runner_.SlavePath().empty()) {
      devices.push_back({{"USB\\VID_1D7A&PID_3100&REV_0100", "USB\\VID_1D7A&PID_3100"},
                         "Actuator Controller (COM1)"});
    }
    return devices;
  }

  std::unique_ptr<SerialPort> Open(int portNumber) override {
    const std::string path = runner_.SlavePath();
    if (portNumber != 1 || path.empty()) return nullptr;
    return linux_platform::OpenSerialDevice(path);
  }

 private:
  sim::PtyRunner& runner_;
};

}  // namespace quensel::testing_support
