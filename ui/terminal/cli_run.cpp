/*
 * Carries out one quensel-cli invocation. RunCli parses the arguments, answers --help and
 * --version at once, and sets up the traffic log around the data file. It then builds a CliRun
 * and, with --json, prints its Report through ReportJson. CliRun wraps the layers so that
 * discovery follows --controller, ports go through the traffic log and written files are recorded,
 * and builds one Session over them. Run handles list, status, doctor and verify here, sends report
 * to RunReportCommand and passes every other command to the main-window frame.
 */
#include "ui/terminal/cli_run.h"

#include <memory>
#include <optional>
#include <utility>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "link/traffic_log.h"
#include "platform/escaped_text.h"
#include "platform/run_names.h"
#include "procedures/main_window_frame.h"
#include "procedures/messages.h"
#include "procedures/procedure_frame.h"
#include "procedures/traffic_log_file.h"
#include "protocol/hex_word.h"
#include "ui/terminal/chosen_controller.h"
#include "ui/terminal/cli_options.h"
#include "ui/terminal/cli_report.h"
#include "ui/terminal/files_written.h"
#include "ui/terminal/report_command.h"
#include "ui/terminal/terminal_main_window.h"
#include "ui/terminal/terminal_operator.h"
#include "verify/verify.h"
#include "verify/verify_frame.h"
#include "verify/verify_report.h"
#include "version/version.h"

namespace quensel::cli {
namespace {

// For example, port 3 gives "COM3"; used in every text line and doctor finding that names a port.
std::string PortName(std::int32_t port) { return "COM" + std::to_string(port); }

// Everything one run is built of, in the order it needs them.
class CliRun {
 public:
  // `ports` is what `system` opens ports through: the run asks it why an open failed.
  // `dataFile` is the run's data file (RunDataFile).
  CliRun(const CliOptions& options, const Layers& system, TrafficLog& ports, std::string dataFile,
         Terminal& terminal, const AccessExaminer& examineAccess,
         const std::optional<JournalSigner>& signer)
      : options_(options),
        examineAccess_(examineAccess),
        terminal_(terminal),
        devices_(system.devices, options.controller),
        ports_(ports),
        files_(system.files),
        session_(system.WithDevices(devices_).WithPorts(ports_).WithFiles(files_),
                 std::move(dataFile)),
        op_(terminal, options.yes) {
    if (signer) session_.KeepJournal(*signer);
  }

  Report Run();

 private:
  ExitStatus List(Report& report);
  ExitStatus Status(Report& report);
  ExitStatus Procedure(Report& report);
  ExitStatus Verify(Report& report);
  ExitStatus Doctor(Report& report);
  // How many controllers discovery sees, and a line when --controller matched none.
  int ControllersPresent();
  // Discovery refused, for a command that does not go through the main-window frame.
  ExitStatus NotFound();

  const CliOptions& options_;
  const AccessExaminer& examineAccess_;
  Terminal& terminal_;
  ChosenController devices_;
  TrafficLog& ports_;
  FilesWritten files_;
  // Declared after devices_, ports_ and files_ because its constructor wraps all three. Members
  // are built in declaration order, so moving it above them would hand it objects not yet built.
  Session session_;
  // Built with --yes; it keeps the messages shown, which Run and the handlers read back after the
  // command.
  TerminalOperator op_;
};

// An unreadable device list counts as zero controllers, the same as none plugged in.
int CliRun::ControllersPresent() {
  const auto devices = devices_.PresentDevices();
  return devices ? CountControllers(*devices) : 0;
}

// Only a count above one gives kSeveralControllers; zero or one present both give kNoController,
// with the typed --controller name escaped so it cannot forge output lines.
ExitStatus CliRun::NotFound() {
  const int present = ControllersPresent();
  if (present > 1) {
    op_.Line("Error: several controllers are connected; choose one with --controller");
    return ExitStatus::kSeveralControllers;
  }
  op_.Line(options_.controller.empty()
               ? "Error: no controller is connected"
               : "Error: no controller " + EscapeControlCharacters(options_.controller) +
                     " is connected");
  return ExitStatus::kNoController;
}

// Expects options_.command to be set; RunCli reaches this only after --help and --version have
// returned.
Report CliRun::Run() {
  Report report;
  report.command = std::string(CommandName(*options_.command));
  switch (*options_.command) {
    case Command::kList:
      report.status = List(report);
      break;
    case Command::kStatus:
      report.status = Status(report);
      break;
    case Command::kVerify:
      report.status = Verify(report);
      break;
    case Command::kDoctor:
      report.status = Doctor(report);
      break;
    case Command::kReport:
      report.status =
          RunReportCommand(options_, files_, session_.layers().wallClock,
                           session_.dataFile().path(), ComputerName(), op_, terminal_, report);
      break;
    default:
      report.status = Procedure(report);
      break;
  }
  // Collected after the handler, whatever path it returned by, so messages and files from an early
  // failure still reach the report.
  report.messages = op_.shown();
  report.filesWritten = files_.written();
  // The open failure's reason is told here, once, for any handler that returned kPortNotOpened,
  // and only if the traffic log recorded that the last open failed.
  if (report.status == ExitStatus::kPortNotOpened && ports_.LastOpenFailed()) {
    op_.Line("Error: the controller's port could not be opened: " + ports_.LastOpenFailure() +
             " (quensel-cli doctor, or fuser -v on the port, tells more)");
  }
  return report;
}

// Lists each present controller with whether its port opens right now. An unreadable list returns
// kNoController directly, while an empty result goes through NotFound.
ExitStatus CliRun::List(Report& report) {
  const auto devices = devices_.PresentDevices();
  if (!devices) {
    op_.Line("Error: the list of present devices cannot be read");
    return ExitStatus::kNoController;
  }
  for (const PresentDevice& d : *devices) {
    if (!IsControllerDevice(d)) continue;
    ListedController c;
    c.port = ControllerPortNumber(d);
    c.identity = d.identity.Describe();
    {
      // The inner braces close the port before the next device is tried, so list never holds two
      // ports at once.
      OpenedPort port = ports_.Open(c.port);  // opened and at once closed: nothing is read
      c.opens = port.HasValue();
      if (!port) c.reason = Describe(port.failure());
    }
    if (!options_.json) {
      // Outside texts escaped as the diagnostic log's: a serial number forges no line.
      terminal_.Output(
          PortName(c.port) + "  " +
          (c.identity.empty() ? "-" : EscapeControlCharacters(c.identity)) + "  " +
          (c.opens ? "can be opened" : "cannot be opened: " + EscapeControlCharacters(c.reason)) +
          "\n");
    }
    report.controllers.push_back(std::move(c));
  }
  if (report.controllers.empty()) return NotFound();
  return ExitStatus::kSuccess;
}

// Discovers, opens the chosen port, reads the status, condition, maintenance and model-identity
// registers, and closes before judging the reads.
ExitStatus CliRun::Status(Report& report) {
  ControllerLink& link = session_.link();
  if (!link.Discover()) return NotFound();
  // Set before the open, so a port that will not open still leaves the controller named in the
  // report.
  report.controller =
      ListedController{link.portNumber(), link.controllerIdentity().Describe(), true, {}};
  if (!link.Open(link.portNumber())) return ExitStatus::kPortNotOpened;

  bool ok = true;
  // After the first unanswered read, later reads are skipped and return nullopt without another
  // line, so only the first failure is told.
  auto read = [&](std::uint16_t address) -> std::optional<std::uint16_t> {
    std::uint16_t word = 0;
    if (ok && link.ReadRegister(address, word)) return word;
    if (ok)
      op_.Line("Error: the controller did not answer the read of " + protocol::HexWord(address));
    ok = false;
    return std::nullopt;
  };
  const auto status = read(regs::kStatusWord);
  const auto condition = read(regs::kConditionCode);
  const auto maintenance = read(regs::kMaintenancePart);
  std::vector<std::optional<std::uint16_t>> identity;
  identity.reserve(regs::kModelIdentity.size());
  for (const std::uint16_t a : regs::kModelIdentity) identity.push_back(read(a));
  // Closed before the ok check, so a failed read still releases the port; past that check every
  // optional below holds a value.
  link.Close();
  if (!ok) return ExitStatus::kFailed;

  auto bit = [&](std::uint16_t mask) { return (*status & mask) != 0; };
  report.values.push_back(
      {"status word", *status, std::nullopt,
       std::string("bit 13 (start-up) ") + (bit(regs::kBit13) ? "set" : "clear") +
           ", bit 12 (home step 1 done) " + (bit(regs::kHomeStep1Done) ? "set" : "clear") +
           ", bit 8 (home step 2 done) " + (bit(regs::kHomeStep2Done) ? "set" : "clear")});
  const bool attached = !regs::MeansNoMotorUnit(*condition);
  report.values.push_back({"condition code", *condition, std::nullopt,
                           attached ? "motor unit attached" : "no motor unit attached"});
  // A flag with no number: the text listing below skips it, so only the JSON shows it.
  report.values.push_back({"motor unit attached", std::nullopt, attached, ""});
  report.values.push_back(
      {"maintenance part", *maintenance, std::nullopt,
       *maintenance == 1 ? "a maintenance-part motor unit (new)" : "not a maintenance part"});
  for (std::size_t i = 0; i < identity.size(); ++i) {
    report.values.push_back({"model identity " + protocol::HexWord(regs::kModelIdentity[i]),
                             *identity[i], std::nullopt, ""});
  }
  if (!options_.json) {
    std::string text = "controller  " + PortName(report.controller->port) + "  " +
                       EscapeControlCharacters(report.controller->identity) + "\n";
    for (const Value& v : report.values) {
      if (!v.number) continue;
      // Each number here came from a 16-bit register read, so the cast back loses nothing before
      // printing as a hex word.
      text += v.name + "  " + protocol::HexWord(static_cast<std::uint16_t>(*v.number)) +
              (v.text.empty() ? "" : "  " + v.text) + "\n";
    }
    terminal_.Output(text);
  }
  return ExitStatus::kSuccess;
}

// What to do when a controller's port does not open, by the reason.
std::string OpenAdvice(FailureKind kind) {
  switch (kind) {
    case FailureKind::kPermissionDenied:
      return "this user may not open it: install the quensel package, or join the dialout group";
    case FailureKind::kHeldByAnotherProgram:
      return "another program holds it: close that program";
    case FailureKind::kSettingsRefused:
      return "it refused 115200 8N1: check that the controller, not another device, is plugged in";
    case FailureKind::kAbsent:
      return "it has gone: plug the controller in again";
    default:
      return "unplug and plug the controller again";
  }
}

// The first blocking finding fixes the exit status, and later ones never change it. Findings come
// in order: controllers, then the device count, then the examiner's. With two controllers of which
// one will not open, the open failure comes first, so doctor returns kPortNotOpened rather than
// kSeveralControllers.
ExitStatus CliRun::Doctor(Report& report) {
  std::optional<ExitStatus> status;
  auto add = [&](bool blocking, std::string line, ExitStatus ifBlocking, bool note = false) {
    if (blocking && !status) status = ifBlocking;
    report.findings.push_back({blocking, std::move(line), note});
  };
  const auto devices = devices_.PresentDevices();
  int count = 0;
  for (const PresentDevice& d : devices.value_or(std::vector<PresentDevice>{})) {
    if (!IsControllerDevice(d)) continue;
    ++count;
    const std::int32_t port = ControllerPortNumber(d);
    const std::string name = "Controller " + PortName(port) + " (" + d.identity.Describe() + ")";
    OpenedPort opened = ports_.Open(port);
    if (opened) {
      add(false, name + ": its port opens.", ExitStatus::kSuccess);
    } else {
      add(true,
          name + ": its port does not open: " + Describe(opened.failure()) + "; " +
              OpenAdvice(opened.failure().kind) + ".",
          ExitStatus::kPortNotOpened);
    }
  }
  if (!devices) {
    add(true, "The list of present devices cannot be read.", ExitStatus::kNoController);
  } else if (count == 0) {
    add(true,
        options_.controller.empty() ? "No controller is present: plug it in (USB 1d7a:3100)."
                                    : "No controller " + options_.controller +
                                          " is present: quensel-cli list shows those that are.",
        ExitStatus::kNoController);
  } else if (count > 1) {
    add(true,
        "Several controllers are present: choose one with --controller, or unplug the others.",
        ExitStatus::kSeveralControllers);
  }
  // An empty examiner is not called. Its blocking findings give kPortNotOpened, and their note
  // marks pass through unchanged.
  if (examineAccess_) {
    for (AccessFinding& f : examineAccess_()) {
      add(f.blocking, std::move(f.line), ExitStatus::kPortNotOpened, f.note);
    }
  }
  if (!options_.json) {
    std::string text;
    for (const AccessFinding& f : report.findings) {
      const std::string_view mark = FindingMark(f);
      // Pads each mark after its colon up to kMarkWidth: "ok" gets 8 - 2 = 6 spaces and "problem"
      // 8 - 7 = 1, so every line's text starts in the same column.
      text += std::string(mark) + ":" + std::string(kMarkWidth - mark.size(), ' ') +
              EscapeControlCharacters(f.line) + "\n";
    }
    terminal_.Output(text);
  }
  return status.value_or(ExitStatus::kSuccess);
}

// The verify run decides the controller, messages and result; the exit status also weighs how many
// controllers are present and whether the last open failed.
ExitStatus CliRun::Verify(Report& report) {
  Progress progress;
  bool journaled = true;  // if not, the log has said so: the check's result stands
  const VerifyReport verify =
      RunRecordedVerify(session_, session_.dataFile(), op_, progress, journaled);
  if (verify.port != 0) {
    report.controller = ListedController{verify.port, verify.controllerIdentity, true, {}};
  }
  report.verifyJson = VerifyReportJson(verify);
  if (!options_.json) terminal_.Output(VerifyReportText(verify));
  RunEnd end;
  end.shown = op_.Messages();
  end.controllersPresent = ControllersPresent();
  end.lastOpenFailed = ports_.LastOpenFailed();
  return StatusOfVerify(verify.result, end);
}

// Checks --gains and the home-adjust confirmation first, then runs the chosen procedure through
// MainWindowFrame with a TerminalMainWindow. The exit status is then derived from what was shown
// and from the final caption.
ExitStatus CliRun::Procedure(Report& report) {
  TerminalDialog::Settings settings;
  // Drawn only when standard error is a terminal and --quiet is absent.
  settings.progressBar = !options_.quiet && terminal_.ErrorIsTerminal();
  const Command command = *options_.command;
  if (command == Command::kHomeAdjust && options_.gains) {
    // Two whole numbers and a comma, as the options' parser let through.
    const std::string& typed = *options_.gains;
    const auto comma = typed.find(',');
    // Split at the first comma: "40,60" gives "40" and "60". If AcceptGains turns them down, the
    // run ends with kUsage.
    settings.gains = AcceptGains(typed.substr(0, comma), typed.substr(comma + 1), op_);
    if (!settings.gains) return ExitStatus::kUsage;
  }
  // The home warning has only OK: with no one to read it, the run must not reach it.
  if (command == Command::kHomeAdjust && !options_.yes && !terminal_.InputIsTerminal()) {
    op_.Line(
        "Error: home-adjust moves the actuator; with no terminal to ask at, give --yes to "
        "confirm it");
    return ExitStatus::kStopped;
  }

  // Counted before OnInit, so a Ctrl-C that arrives during OnInit is caught before any procedure
  // step runs.
  const int interruptsBefore = terminal_.Interrupts();
  TerminalMainWindow window(session_, op_, terminal_, settings);
  MainWindowFrame frame(session_, window);
  RunEnd end;
  // If OnInit fails, no procedure runs, but OnClose still runs and the status is still worked out
  // from what was shown.
  if (frame.OnInit()) {
    if (terminal_.Interrupts() != interruptsBefore) {
      op_.Line("Stopped by Ctrl-C before the procedure began.");
      end.stoppedByOperator = true;
    } else {
      switch (command) {
        case Command::kDiagnose:
          frame.OnDiagnosis();
          break;
        case Command::kBackup:
          frame.OnPreReplacement();
          break;
        case Command::kPostReplace:
          frame.OnPostReplacement();
          break;
        case Command::kHomeAdjust:
          frame.OnHomeAdjustment();
          break;
        default:
          break;
      }
    }
  }
  // Reached on every path, including a failed init or an interrupt.
  frame.OnClose();
  // Recorded whenever the link got as far as a port number or a non-default identity, even if the
  // procedure later failed.
  if (const DeviceIdentity& id = session_.link().controllerIdentity();
      session_.link().portNumber() != 0 || id != DeviceIdentity{}) {
    report.controller = ListedController{session_.link().portNumber(), id.Describe(), true, {}};
  }
  report.outcome = window.finalCaption();
  end.shown = op_.Messages();
  end.stoppedByOperator = end.stoppedByOperator || op_.stoppedByOperator();
  // A procedure whose dialog never ran to an end has not succeeded: the Post-replacement
  // pre-check, for one, stops without a message when a read goes unanswered.
  end.failCaption = report.outcome ? *report.outcome == text::kFail : command != Command::kDiagnose;
  end.controllersPresent = ControllersPresent();
  end.lastOpenFailed = ports_.LastOpenFailed();
  if (op_.stoppedForWantOfYes()) {
    op_.Line(
        "Error: stopped before the controller was written: give --yes to confirm it from a "
        "script");
  }
  if (report.outcome && !options_.json)
    terminal_.Output(report.command + ": " + *report.outcome + "\n");
  return StatusOf(end);
}

}  // namespace

// A parse error or a refused log ends the run with kUsage through Error before any device is
// touched.
ExitStatus RunCli(const std::vector<std::string>& args, const Layers& system, Terminal& terminal,
                  const AccessExaminer& examineAccess, const FilePlaceFinder& placeOf,
                  const std::optional<JournalSigner>& signer) {
  const ParsedOptions parsed = ParseCliOptions(args);
  if (!parsed.options) {
    terminal.Error("quensel-cli: " + parsed.error + "\nTry 'quensel-cli --help'.\n");
    return ExitStatus::kUsage;
  }
  const CliOptions& options = *parsed.options;
  if (options.help) {
    terminal.Output(HelpText(options.command));
    return ExitStatus::kSuccess;
  }
  if (options.version) {
    terminal.Output("quensel-cli " + std::string(kVersion) + "\n");
    return ExitStatus::kSuccess;
  }
  // Named once: the file the run works on is the file a log must never be; nor the
  // current directory's zlk.ini, the data file every other run here takes.
  const std::string dataFile = RunDataFile(system, options.dataFile);
  const std::string defaultDataFile = RunDataFile(system, std::nullopt);
  TrafficLogFile traffic(
      system, options.log.empty() ? std::nullopt : std::optional<std::string>(options.log),
      {dataFile, defaultDataFile}, placeOf);
  if (traffic.refused()) {
    terminal.Error("quensel-cli: " + *traffic.refused() + "\n");
    return ExitStatus::kUsage;
  }
  Report report;
  {
    CliRun run(options, traffic.layers(), traffic.ports(), dataFile, terminal, examineAccess,
               signer);
    report = run.Run();
  }
  // Told after the run, whose exit status stays the procedure's own.
  if (const auto incomplete = traffic.Finish()) {
    terminal.Error("quensel-cli: " + *incomplete + "\n");
  }
  if (options.json) terminal.Output(ReportJson(report));
  return report.status;
}

}  // namespace quensel::cli
