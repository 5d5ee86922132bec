#pragma once

#include <string>

#include "platform/device_list.h"

namespace quensel::cli {

// The device list with every controller but the chosen one left out, so that discovery,
// unchanged, finds exactly that one (also again after a restart). The choice is the
// controller's identity ("USB serial 0123", "USB port 1-1.2"), the part after "USB serial "
// or "USB port ", or its port ("COM3"). Without a choice the list passes unchanged.
class ChosenController final : public DeviceList {
 public:
  ChosenController(DeviceList& inner, std::string choice)
      : inner_(inner), choice_(std::move(choice)) {}
  std::optional<std::vector<PresentDevice>> PresentDevices() override;

  static bool Matches(const PresentDevice& controller, const std::string& choice);

 private:
  DeviceList& inner_;
  std::string choice_;
};

// How many controllers a list holds.
int CountControllers(const std::vector<PresentDevice>& devices);

}  // namespace quensel::cli
