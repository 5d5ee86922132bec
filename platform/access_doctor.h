#pragma once

#include <string>
#include <vector>

namespace quensel {

// One thing found about reaching the controller, with what to do about it.
struct AccessFinding {
  bool blocking = false;  // it stands in the way of opening the controller's port
  std::string line;
  // Nothing stands in the way, but the line says what could be done (a rule not installed
  // while the port opens anyway): told apart from what needs nothing done.
  bool note = false;
};

// What the operating system can tell about reaching the controller beyond the device list
// and opening its port (the bus, the device node and who may open it, the rules, the
// programs that take such ports). Defined once per operating system, in its folder under
// platform/.
std::vector<AccessFinding> ExamineSystemAccess();

}  // namespace quensel
