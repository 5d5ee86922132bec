// quensel-cli: the Quensel procedures from a terminal.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/run_names.h"
#include "platform/system_layers.h"
#include "procedures/session.h"
#include "ui/terminal/cli_run.h"
#include "ui/terminal/terminal.h"

int main(int argc, char** argv) {
  quensel::console::KeepRunningWhenOutputIsGone();  // before anything is written
  // Skips argv[0], the program's own name.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const quensel::SystemLayers system = quensel::MakeSystemLayers();
  quensel::cli::ConsoleTerminal terminal;
  // The journal signer names the terminal face, the login and the computer for the run's journal
  // records.
  const quensel::JournalSigner signer{quensel::record::Face::kTerminal, quensel::LoginName(),
                                      quensel::ComputerName()};
  // The ExitStatus from RunCli becomes the process exit code through its enum value, 0 for success
  // up to 7 for a port not opened.
  return static_cast<int>(quensel::cli::RunCli(args, quensel::LayersOf(system), terminal,
                                               quensel::ExamineSystemAccess, quensel::PlaceOf,
                                               signer));
}
