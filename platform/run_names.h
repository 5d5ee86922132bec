#pragma once

#include <string>

// Who runs the program and on which computer, as the service journal records each run.
// Defined once per operating system, in its folder under platform/; empty when the system
// cannot tell.
namespace quensel {

// The operator's login name.
std::string LoginName();
// The computer's name.
std::string ComputerName();

}  // namespace quensel
