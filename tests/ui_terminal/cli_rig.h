#pragma once

// quensel-cli run in this process against simulated controllers on the in-memory bus under
// a virtual clock, the data file in memory, at a scripted terminal. Which file a path names
// is the operating system's answer: the log's checks are about real files and links.

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedures/session.h"
#include "sim/memory_bus.h"
#include "sim/memory_file_store.h"
#include "sim/set_wall_clock.h"
#include "tests/procedures/procedure_rig.h"
#include "ui/terminal/cli_run.h"
#include "ui/terminal/terminal.h"

namespace quensel::cli::testing {

using quensel::testing::kIniPath;
using quensel::testing::kSiteDir;

// A terminal with a person (or a script) behind it: lines typed in advance, what was
// written to either stream, and Ctrl-C as a function of the run's progress.
class ScriptedTerminal final : public Terminal {
 public:
  bool InputIsTerminal() override { return inputIsTerminal; }
  bool ErrorIsTerminal() override { return errorIsTerminal; }
  std::optional<std::string> ReadLine() override {
    if (typed.empty()) return std::nullopt;
    std::string line = typed.front();
    typed.pop_front();
    return line;
  }
  void Error(std::string_view text) override { error += text; }
  void Output(std::string_view text) override { output += text; }
  int Interrupts() override { return interrupts ? interrupts() : 0; }

  bool inputIsTerminal = false;
  bool errorIsTerminal = false;
  std::deque<std::string> typed;
  std::function<int()> interrupts;
  std::string error;
  std::string output;
};

using quensel::testing::FaultyPorts;
using quensel::testing::RecordingLog;

struct CliRig {
  // As in the program: the backup keeps its history, stamped by the wall clock. `siteDir` is
  // the current directory the data file's path is formed in.
  explicit CliRig(std::string siteDir = kSiteDir)
      : files(std::move(siteDir)), layers{clock,    bus, ports, files, log, CodePage::Utf8(),
                                          wallClock} {}

  int Run(const std::vector<std::string>& args) { return RunAt(terminal, args); }
  // The same run at another terminal, such as the program's own.
  int RunAt(Terminal& at, const std::vector<std::string>& args) {
    return static_cast<int>(RunCli(
        args, layers, at, [this] { return accessFindings; }, PlaceOf, signer));
  }

  sim::VirtualClock clock;
  sim::MemoryBus bus{clock};
  FaultyPorts ports{bus};  // passes everything through unless told to refuse a write
  sim::MemoryFileStore files;
  sim::SetWallClock wallClock;
  RecordingLog log;
  Layers layers;
  ScriptedTerminal terminal;
  std::vector<AccessFinding> accessFindings;  // what the operating system would tell doctor
  std::optional<JournalSigner> signer;        // as quensel-cli's own: a journal is kept
};

}  // namespace quensel::cli::testing
