#include "tools/quensel-sim/options.h"

#include <charconv>
#include <functional>
#include <map>

#include "data/register_map.h"

namespace quensel::simtool {

namespace {

std::optional<unsigned long> Number(std::string_view text, int base, unsigned long max) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Options that spoil the reply to one request, and the fault each one sets.
struct ReplyFaultOption {
  std::string_view name;
  sim::ReplyFault fault;
};
constexpr ReplyFaultOption kReplyFaultOptions[] = {
    {"--wrong-count-at", sim::ReplyFault::kWrongCount},
    {"--wrong-lrc-at", sim::ReplyFault::kWrongLrc},
    {"--wrong-station-at", sim::ReplyFault::kWrongStation},
    {"--wrong-function-at", sim::ReplyFault::kWrongFunction},
    {"--long-line-at", sim::ReplyFault::kLongLine},
    {"--nul-in-reply-at", sim::ReplyFault::kNulInside},
    {"--non-hex-in-reply-at", sim::ReplyFault::kNonHexInside},
};

const ReplyFaultOption* FindReplyFaultOption(std::string_view name) {
  for (const ReplyFaultOption& option : kReplyFaultOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

void BreakChecksum(std::map<std::uint16_t, std::uint16_t>& registers,
                   const regs::ModelBlock& block) {
  registers[block.last] = static_cast<std::uint16_t>(registers[block.last] + 1);
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  SimOptions o;
  bool newUnit = false;
  bool noMotorUnit = false;
  bool bit13 = false;
  const regs::ModelBlock* brokenBlock = nullptr;
  auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--") {
      o.program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (o.program.empty()) return fail("no program after --");
      o.mode = Mode::kRunProgram;
      break;
    }
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // The option's value: after "=", or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto flag = [&](bool& target) -> std::optional<ParseResult> {
      if (inlineValue) return fail(arg + " takes no value");
      target = true;
      return std::nullopt;
    };
    auto milliseconds = [&](std::uint64_t& target) -> std::optional<ParseResult> {
      const auto v = value();
      const auto n = v ? Number(*v, 10, 86'400'000) : std::nullopt;
      if (!n) return fail(arg + " needs a number of milliseconds");
      target = *n;
      return std::nullopt;
    };
    auto count = [&](std::optional<int>& target) -> std::optional<ParseResult> {
      const auto v = value();
      const auto n = v ? Number(*v, 10, 1'000'000) : std::nullopt;
      if (!n) return fail(arg + " needs a transaction count (0 is the first request)");
      target = static_cast<int>(*n);
      return std::nullopt;
    };

    std::optional<ParseResult> problem;
    if (arg == "-h" || arg == "--help") {
      problem = flag(o.help);
    } else if (arg == "--usb") {
      bool usb = false;
      problem = flag(usb);
      if (o.mode == Mode::kPlainPty) o.mode = Mode::kUsb;
    } else if (arg == "--new-unit") {
      problem = flag(newUnit);
    } else if (arg == "--bad-checksum") {
      const std::string block = inlineValue.value_or("act1");
      if (block == "act1")
        brokenBlock = &regs::kAct1;
      else if (block == "act2")
        brokenBlock = &regs::kAct2;
      else if (block == "mot")
        brokenBlock = &regs::kMot;
      else
        return fail("--bad-checksum takes act1, act2 or mot");
    } else if (arg == "--no-motor-unit") {
      problem = flag(noMotorUnit);
    } else if (arg == "--status-bit13") {
      problem = flag(bit13);
    } else if (arg == "--restart-delay") {
      problem = milliseconds(o.scenario.restartDownMs);
    } else if (arg == "--never-back") {
      bool neverBack = false;
      problem = flag(neverBack);
      o.scenario.comesBackAfterRestart = false;
    } else if (arg == "--home1-delay") {
      problem = milliseconds(o.scenario.homeStep1DelayMs);
    } else if (arg == "--home2-delay") {
      problem = milliseconds(o.scenario.homeStep2DelayMs);
    } else if (arg == "--silent-after") {
      problem = count(o.scenario.silentFromTransaction);
    } else if (arg == "--exception-at") {
      const auto v = value();
      const auto n = v ? Number(*v, 16, 0xFFFF) : std::nullopt;
      if (!n) return fail("--exception-at needs a register address in hex, such as 0x2805");
      o.scenario.exceptionAtRegister = static_cast<std::uint16_t>(*n);
    } else if (arg == "--chatter") {
      std::optional<int> m;
      problem = count(m);
      if (m) o.scenario.chatterPrompts = *m;
    } else if (arg == "--never-prompt") {
      problem = flag(o.scenario.neverPrompt);
    } else if (arg == "--garbage-at") {
      problem = count(o.scenario.garbageAtTransaction);
    } else if (arg == "--close-port-at") {
      problem = count(o.scenario.closePortAtTransaction);
    } else if (const ReplyFaultOption* spoil = FindReplyFaultOption(arg)) {
      std::optional<int> k;
      problem = count(k);
      if (k) o.scenario.replyFaults[*k] = spoil->fault;
    } else if (arg == "--slow-line") {
      problem = flag(o.scenario.paceAt115200);
    } else if (arg == "--second-controller") {
      problem = flag(o.secondController);
    } else if (arg == "--unit-during-restart") {
      problem = flag(o.unitDuringRestart);
    } else if (arg == "--watch-lines") {
      problem = flag(o.watchLines);
    } else if (arg == "--raw") {
      problem = flag(o.raw);
    } else if (arg == "-q" || arg == "--quiet") {
      problem = flag(o.quiet);
    } else {
      return fail("unknown option " + args[i]);
    }
    if (problem) return *problem;
  }

  if ((o.secondController || o.unitDuringRestart || o.watchLines) && o.mode == Mode::kPlainPty) {
    return fail(
        "--second-controller, --unit-during-restart and --watch-lines need the emulated USB device "
        "(--usb or -- program)");
  }
  o.scenario.registers = newUnit ? sim::NewMaintenancePartRegisters() : sim::DefaultRegisters();
  if (brokenBlock != nullptr) BreakChecksum(o.scenario.registers, *brokenBlock);
  if (noMotorUnit) o.scenario.registers[regs::kConditionCode] = regs::kNoMotorUnitCode;
  if (bit13) o.scenario.registers[regs::kStatusWord] |= regs::kBit13;
  return ParseResult{std::move(o), {}};
}

std::string HelpText(std::string_view programName) {
  const std::string p(programName);
  return "Usage: " + p +
         " [options] -- <program> [arguments...]\n"
         "  or:  " +
         p +
         " [options] [--usb]\n"
         "\n"
         "Runs a simulated actuator controller and prints what the tool and the controller\n"
         "say to each other, one transaction a line.\n"
         "\n"
         "  -- <program>          run <program> with the controller attached as a USB device\n"
         "                        (vendor 1D7A, product 3100, /dev/ttyACM0 = COM1), seen through\n"
         "                        the umockdev preload; ends when the program ends\n"
         "  --usb                 serve the USB device until Ctrl-C and print the environment\n"
         "                        under which other programs see it\n"
         "  (neither)             serve the controller on a plain pseudo-terminal and print its\n"
         "                        path (again each time it is back from a restart), until\n"
         "                        Ctrl-C\n"
         "\n"
         "Motor unit:\n"
         "  --new-unit            a new maintenance-part unit (0x280E = 1), same model identity\n"
         "  --bad-checksum[=BLOCK]  the block act1 (default), act2 or mot fails its checksum\n"
         "  --no-motor-unit       no motor unit connected (condition code 0x3200)\n"
         "  --status-bit13        status word bit 13 set at start\n"
         "\n"
         "Timing (milliseconds):\n"
         "  --restart-delay MS    away after the restart command (default 3000)\n"
         "  --never-back          does not come back after the restart command\n"
         "  --home1-delay MS      status bit 12 after home command 1 (default 2000)\n"
         "  --home2-delay MS      status bit 8 after home command 2 (default 5000)\n"
         "\n"
         "Faults:\n"
         "  --silent-after K      answers K requests, then stays silent\n"
         "  --exception-at REG    exception reply for any request touching REG (hex)\n"
         "  --chatter M           the first M prompts come without CR LF before \">\"\n"
         "  --never-prompt        never shows the prompt\n"
         "  --garbage-at K        request K (0 is the first) gets noise and an over-long line\n"
         "  --close-port-at K     the port goes away when request K (0 is the first) arrives\n"
         "  --slow-line           bytes leave no faster than 115200 Bd\n"
         "  --second-controller   a second controller with the same ids (ttyACM1 = COM2)\n"
         "  --unit-during-restart another unit (serial SIM0002) is plugged in the first time\n"
         "                        the controller goes away to restart\n"
         "\n"
         "Replies that do not answer their request (K is the request, 0 the first; each\n"
         "option may be given again for another request):\n"
         "  --wrong-count-at K    a read's reply carries one register too many, the one\n"
         "                        before the address first; a write's echoes one too many\n"
         "  --wrong-lrc-at K      the LRC is one too high\n"
         "  --wrong-station-at K  from station 2\n"
         "  --wrong-function-at K function 10 in the reply to a read, 03 to a write\n"
         "  --long-line-at K      the reply ends a line of 8 KiB, and a prompt follows it\n"
         "  --nul-in-reply-at K   a NUL byte in place of the reply's 8th character\n"
         "  --non-hex-in-reply-at K\n"
         "                        a \"G\" in place of the reply's 8th character\n"
         "\n"
         "Other:\n"
         "  --watch-lines         show DTR, RTS and exclusive access as the program sets them\n"
         "                        (routes the port's calls through " +
         p +
         ", about 1 ms each)\n"
         "  --raw                 the traffic log shows each request (\"-> \") and reply\n"
         "                        (\"<- \") as it was on the line, without CR LF\n"
         "  -q, --quiet           no traffic log\n"
         "  -h, --help            this text\n"
         "\n"
         "Exit status: 0 when stopped with Ctrl-C or when the program succeeded; the\n"
         "program's own status, or 128 + signal when a signal ended it; 2 for a bad command\n"
         "line; 3 when the controller could not be set up; 127 when the program could not\n"
         "be started. The testbed directory is removed on every exit.\n";
}

}  // namespace quensel::simtool
