#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_list.h"
#include "platform/serial_port.h"
#include "sim/listed_controller.h"

namespace quensel::sim {

// A controller behind a pseudo-terminal as COM1: listed while its line is up, opened
// through the system's real serial layer at the pty's slave path. For tests, benchmarks
// and tools that run the tool against a PtyRunner without an emulated USB device.
class PtyPorts : public DeviceList, public SerialPortOpener {
 public:
  // `slavePath` gives the pty's current slave path, empty while the controller is away.
  explicit PtyPorts(std::function<std::string()> slavePath) : slavePath_(std::move(slavePath)) {}

  std::optional<std::vector<PresentDevice>> PresentDevices() override {
    std::vector<PresentDevice> devices;
    if (!slavePath_().empty()) {
      // A pty is no USB device: the port there tells no identity.
      devices.push_back(ListedController(1));
    }
    return devices;
  }

  OpenedPort Open(int portNumber) override {
    const std::string path = slavePath_();
    if (portNumber != 1 || path.empty()) return SystemFailure{FailureKind::kAbsent, 0};
    return OpenSerialDevice(path);
  }

 private:
  std::function<std::string()> slavePath_;
};

}  // namespace quensel::sim
