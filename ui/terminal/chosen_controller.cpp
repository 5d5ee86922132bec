#include "ui/terminal/chosen_controller.h"

#include "link/controller_link.h"

namespace quensel::cli {

bool ChosenController::Matches(const PresentDevice& controller, const std::string& choice) {
  if (choice.empty()) return false;
  const DeviceIdentity& id = controller.identity;
  // The whole identity as `list` prints it, or either part, with or without its label
  // ("USB serial SIM0001" or "SIM0001", "USB port 1-1" or "1-1").
  if (choice == id.Describe()) return true;
  for (const std::string& part : {id.unit, id.place}) {
    if (part.empty()) continue;
    if (part == choice) return true;
    if (part.size() > choice.size() && part.ends_with(" " + choice)) return true;
  }
  const std::int32_t port = ControllerPortNumber(controller);
  return port != 0 && choice == "COM" + std::to_string(port);
}

std::optional<std::vector<PresentDevice>> ChosenController::PresentDevices() {
  std::optional<std::vector<PresentDevice>> devices = inner_.PresentDevices();
  if (!devices || choice_.empty()) return devices;
  std::vector<PresentDevice> kept;
  for (PresentDevice& d : *devices) {
    if (!IsControllerDevice(d) || Matches(d, choice_)) kept.push_back(std::move(d));
  }
  return kept;
}

int CountControllers(const std::vector<PresentDevice>& devices) {
  int n = 0;
  for (const PresentDevice& d : devices) n += IsControllerDevice(d) ? 1 : 0;
  return n;
}

}  // namespace quensel::cli
