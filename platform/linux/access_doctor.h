#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/access_doctor.h"

namespace quensel::linux_platform {

// The system as the checks see it: every path under `root` ("/" on a running system), and
// whether this user may open a device node for reading and writing.
struct SystemView {
  std::string root = "/";
  std::function<bool(const std::string& node)> mayOpen;
};

// The controllers on the USB bus (vendor 1d7a, product 3100), each one's tty and who may
// open it, the udev rule, ModemManager and brltty, and the processes holding the tty.
std::vector<AccessFinding> ExamineSystemAccess(const SystemView& view);

}  // namespace quensel::linux_platform
