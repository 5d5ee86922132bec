// A Pre-replacement backup in a process of its own, for the killed-backup test: the
// simulated controller behind a pseudo-terminal in real time, reached through the system's
// serial layer, and "zlk.ini" written in the current directory through the system's file
// store, as the application writes it.
//
//   backup_runner GENERATION [terminal]
//
// The backup runs as a procedure dialog's worker runs it, or with "terminal" as
// `quensel-cli backup` runs it, start-up and frames included, so that both faces are killed
// alike. The controller holds the model blocks of that generation (backup_registers.h). One byte
// goes to standard output as each write of the file starts ('w') and as it ends ('d' done,
// 'f' failed), each with one system call, so that whoever kills the process knows which
// writes it had finished. Exit code: 0 backup complete, 1 backup failed, 2 could not start.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_file.h"
#include "data/register_map.h"
#include "link/controller_link.h"
#include "platform/system_layers.h"
#include "procedures/procedures.h"
#include "procedures/session.h"
#include "sim/pty_ports.h"
#include "sim/pty_runner.h"
#include "tests/killed_backup/backup_registers.h"
#include "ui/terminal/cli_run.h"
#include "ui/terminal/exit_status.h"
#include "ui/terminal/terminal.h"

namespace quensel::killed_backup {
namespace {

void Mark(char mark) {
  while (::write(STDOUT_FILENO, &mark, 1) < 0 && errno == EINTR) {
  }
}

// The system's file store, telling standard output when each rewrite starts and ends.
class MarkingFileStore final : public FileStore {
 public:
  explicit MarkingFileStore(FileStore& inner) : inner_(inner) {}
  Expected<std::string> CurrentDirectory() override { return inner_.CurrentDirectory(); }
  Expected<std::string> ReadWhole(const std::string& path) override {
    return inner_.ReadWhole(path);
  }
  Expected<Done> Rewrite(const std::string& path, const Edit& edit) override {
    Mark('w');
    Expected<Done> done = inner_.Rewrite(path, edit);
    Mark(done ? 'd' : 'f');
    return done;
  }
  Expected<Done> MakeFolder(const std::string& path) override { return inner_.MakeFolder(path); }
  Expected<std::uint64_t> RegularFileSize(const std::string& path) override {
    return inner_.RegularFileSize(path);
  }
  Expected<std::vector<std::string>> ListFolder(const std::string& path) override {
    return inner_.ListFolder(path);
  }
  Expected<Done> CreateNew(const std::string& path, std::string_view bytes) override {
    return inner_.CreateNew(path, bytes);
  }
  Expected<std::unique_ptr<WriterHold>> HoldForWriting(const std::string& path) override {
    return inner_.HoldForWriting(path);
  }
  Expected<Done> AppendLine(const std::string& path, const AppendText& text) override {
    return inner_.AppendLine(path, text);
  }

 private:
  FileStore& inner_;
};

// No one to click: every box goes to standard error and is answered with its first button.
class LoggedOperator final : public OperatorMessages {
 public:
  Answer Show(const Message& message) override {
    std::fprintf(stderr, "backup_runner: message: %s\n", message.text.c_str());
    return message.buttons == Buttons::kYesNo ? Answer::kYes : Answer::kOk;
  }
};

// quensel-cli's terminal with no one at it; standard output carries the marks, so what the
// command line prints goes to standard error.
class ScriptTerminal final : public cli::Terminal {
 public:
  bool InputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return false; }
  std::optional<std::string> ReadLine() override { return std::nullopt; }
  void Error(std::string_view text) override { Print(text); }
  void Output(std::string_view text) override { Print(text); }
  int Interrupts() override { return 0; }

 private:
  static void Print(std::string_view text) {
    std::fprintf(stderr, "backup_runner: %.*s", static_cast<int>(text.size()), text.data());
  }
};

int Run(int generation, bool throughTerminal) {
  sim::Scenario scenario;
  scenario.registers = BackupRegisters(generation);
  sim::PtyRunner controller(scenario);
  if (!controller.Start()) {
    std::fprintf(stderr, "backup_runner: no pseudo-terminal for the controller\n");
    return 2;
  }
  sim::PtyPorts ports([&] { return controller.SlavePath(); });
  const SystemLayers system = MakeSystemLayers();
  MarkingFileStore files(*system.files);
  const Layers layers{*system.clock,    ports, ports, files, *system.log, *system.codePage,
                      *system.wallClock};
  if (throughTerminal) {
    ScriptTerminal terminal;
    const cli::ExitStatus status = cli::RunCli(
        {"backup"}, layers, terminal, [] { return std::vector<AccessFinding>{}; }, PlaceOf);
    controller.Stop();
    return status == cli::ExitStatus::kSuccess ? 0 : status == cli::ExitStatus::kFailed ? 1 : 2;
  }
  // The link and zlk.ini in the current directory, as a window's session names them.
  Session session(layers);
  ControllerLink& link = session.link();
  LoggedOperator op;

  // What the dialog's start handler does before the worker runs the backup.
  if (!link.DiscoverAndOpen()) {
    std::fprintf(stderr, "backup_runner: the simulated controller was not found\n");
    return 2;
  }
  if (regs::MeansNoMotorUnit(link.ReadConditionCode())) {
    std::fprintf(stderr, "backup_runner: no motor unit\n");
    return 2;
  }
  Progress progress;
  const bool complete = RunBackup(link, session.dataFile(), op, progress);
  link.Close();
  controller.Stop();
  return complete ? 0 : 1;
}

}  // namespace
}  // namespace quensel::killed_backup

int main(int argc, char** argv) {
  char* end = nullptr;
  const bool terminal = argc == 3 && std::string(argv[2]) == "terminal";
  const long generation = argc == 2 || terminal ? std::strtol(argv[1], &end, 10) : -1;
  if (generation < 0 || end == argv[1] || *end != '\0' ||
      generation >= quensel::killed_backup::kGenerations) {
    std::fprintf(stderr, "usage: backup_runner GENERATION (0..%d) [terminal]\n",
                 quensel::killed_backup::kGenerations - 1);
    return 2;
  }
  return quensel::killed_backup::Run(static_cast<int>(generation), terminal);
}
