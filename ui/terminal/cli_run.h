#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/access_doctor.h"
#include "procedures/session.h"
#include "procedures/traffic_log_file.h"
#include "ui/terminal/exit_status.h"
#include "ui/terminal/terminal.h"

namespace quensel::cli {

// One run of quensel-cli: the arguments after the program name, on the given layers (the
// operating system's, or a simulated bus in tests), at the given terminal.
// `examineAccess` is what doctor asks of the operating system beyond the device list and
// the ports; `placeOf` tells which file a path names, so that --log never names the data.
using AccessExaminer = std::function<std::vector<AccessFinding>()>;
// With `signer`, every procedure and verify adds its record to the service journal, as
// quensel-cli itself does.
ExitStatus RunCli(const std::vector<std::string>& args, const Layers& system, Terminal& terminal,
                  const AccessExaminer& examineAccess, const FilePlaceFinder& placeOf,
                  const std::optional<JournalSigner>& signer = std::nullopt);

}  // namespace quensel::cli
