#pragma once

#include <string>
#include <vector>

#include "procedures/session.h"
#include "tools/quensel-cli/exit_status.h"
#include "tools/quensel-cli/terminal.h"

namespace quensel::cli {

// One run of quensel-cli: the arguments after the program name, on the given layers (the
// operating system's, or a simulated bus in tests), at the given terminal.
ExitStatus RunCli(const std::vector<std::string>& args, const Layers& system, Terminal& terminal);

}  // namespace quensel::cli
