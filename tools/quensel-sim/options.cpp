/*
 * Turns quensel-sim's command line into SimOptions and writes its help text, both from one table
 * of option entries grouped into sections. ParseOptions looks each argument up in that table,
 * gathers its value the way the entry takes one, and hands it to the entry's apply function, which
 * records it in a Reading. After the loop it refuses the options that need the USB device without
 * it and builds the scenario's registers through UnitRegisters. HelpText walks the same sections,
 * so an entry added to a table is both parsed and listed.
 */
#include "tools/quensel-sim/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <span>
#include <utility>

#include "data/register_map.h"

namespace quensel::simtool {

namespace {

// Only the whole text counts, and only up to max; base 16 drops an optional 0x or 0X first.
// "0x2805" gives 10245, "12ms" fails because parsing stops before "ms", an empty text or a minus
// sign fails too.
std::optional<unsigned long> Number(std::string_view text, int base, unsigned long max) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// The command line as read so far; the scenario's registers are made from it at the end.
struct Reading {
  // Every apply function writes into this; ParseOptions returns its options once the arguments are
  // read.
  SimOptions options;
};

using Value = std::optional<std::string>;
using Complaint = std::optional<std::string>;  // what is wrong with the option as given
// Takes the option into the reading. `value` is empty for a flag, and for a value that is
// missing (which each option complains about in its own words).
using Apply = Complaint (*)(Reading&, std::string_view name, const Value& value);

// How an option is given.
enum class Takes {
  kNothing,      // a flag
  kValue,        // a value after "=" or as the next argument
  kInlineValue,  // a value after "=", or none for the default
  kProgram,      // "--": the arguments after it are the program and its own arguments
  kHelpOnly,     // a line of the help text that is no option
};

// One option: how the parser takes it and how --help shows it.
struct OptionEntry {
  std::string_view shortName;  // "-q", or empty
  std::string_view name;       // "--quiet"
  Takes takes;
  std::string_view value;  // the value as --help names it: "MS", "[=BLOCK]"
  std::string_view what;   // lines of the help text; "{program}" is the program's name
  Apply apply;             // null for kProgram and kHelpOnly, which the parser knows itself
};

// FindOption searches the sections in this order too, so for a name listed twice the earlier entry
// is the one parsed.
struct Section {
  std::string_view heading;  // lines ahead of the section's options; empty for none
  std::span<const OptionEntry> options;
};

// Accepts decimal 0 to 86 400 000, the milliseconds of a day; a missing value or anything else
// gives a complaint with the option's name, e.g. "--restart-delay needs a number of milliseconds",
// and target stays as it was.
Complaint Milliseconds(std::uint64_t& target, std::string_view name, const Value& v) {
  const auto n = v ? Number(*v, 10, 86'400'000) : std::nullopt;
  if (!n) return std::string(name) + " needs a number of milliseconds";
  target = *n;
  return std::nullopt;
}

// Decimal 0 to 1 000 000; on a complaint target is left as it was.
Complaint Count(std::optional<int>& target, std::string_view name, const Value& v) {
  const auto n = v ? Number(*v, 10, 1'000'000) : std::nullopt;
  if (!n) return std::string(name) + " needs a transaction count (0 is the first request)";
  target = static_cast<int>(*n);
  return std::nullopt;
}

// Records kFault for request K in replyFaults. Several options for different K add several
// entries; two options for the same K leave the one given last.
template <sim::ReplyFault kFault>
Complaint SpoilReply(Reading& r, std::string_view name, const Value& v) {
  std::optional<int> k;
  if (auto complaint = Count(k, name, v)) return complaint;
  r.options.scenario.replyFaults[*k] = kFault;
  return std::nullopt;
}

// The blocks --bad-checksum can break, by the names it takes.
constexpr std::pair<std::string_view, const regs::ModelBlock*> kBlockNames[] = {
    {"act1", &regs::kAct1}, {"act2", &regs::kAct2}, {"mot", &regs::kMot}};

// The run modes: "--" is handled by ParseOptions itself and "(neither)" is help text only, so both
// have a null apply.
constexpr OptionEntry kModes[] = {
    {"", "--", Takes::kProgram, "<program>",
     "run <program> with the controller attached as a USB device\n"
     "(vendor 1D7A, product 3100, /dev/ttyACM0 = COM1), seen through\n"
     "the umockdev preload; ends when the program ends",
     nullptr},
    {"", "--usb", Takes::kNothing, "",
     "serve the USB device until Ctrl-C and print the environment\n"
     "under which other programs see it",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       // Moves only from the plain pseudo-terminal; given twice it stays kUsb.
       if (r.options.mode == Mode::kPlainPty) r.options.mode = Mode::kUsb;
       return std::nullopt;
     }},
    {"", "(neither)", Takes::kHelpOnly, "",
     "serve the controller on a plain pseudo-terminal and print its\n"
     "path (again each time it is back from a restart), until\n"
     "Ctrl-C",
     nullptr},
};

// These options gather into unitChanges rather than the registers, because UnitRegisters has to
// apply them after parsing to either the default set or the set kept in the --unit file.
constexpr OptionEntry kMotorUnit[] = {
    {"", "--unit", Takes::kValue, "FILE",
     "the unit kept in FILE: read when it exists, saved at\n"
     "the end (made when it does not exist yet)",
     [](Reading& r, std::string_view, const Value& v) -> Complaint {
       // "--unit=" with nothing after it is refused like a missing value.
       if (!v || v->empty()) return "--unit needs the name of a unit file";
       r.options.unitFile = *v;
       return std::nullopt;
     }},
    {"", "--new-unit", Takes::kNothing, "",
     "a new maintenance-part unit (0x280E = 1), same model identity\n"
     "(with --unit: fitted into the kept actuator)",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.unitChanges.newUnit = true;
       return std::nullopt;
     }},
    {"", "--bad-checksum", Takes::kInlineValue, "[=BLOCK]",
     "the block act1 (default), act2 or mot fails its checksum",
     [](Reading& r, std::string_view, const Value& v) -> Complaint {
       // Without "=BLOCK" the value is empty and act1 is taken; "--bad-checksum=mot" picks kMot,
       // and any other name is refused.
       const std::string block = v.value_or("act1");
       for (const auto& [name, b] : kBlockNames) {
         if (block == name) {
           r.options.unitChanges.brokenBlock = b;
           return std::nullopt;
         }
       }
       return "--bad-checksum takes act1, act2 or mot";
     }},
    {"", "--no-motor-unit", Takes::kNothing, "", "no motor unit connected (condition code 0x3200)",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.unitChanges.noMotorUnit = true;
       return std::nullopt;
     }},
    {"", "--status-bit13", Takes::kNothing, "", "status word bit 13 set at start",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.unitChanges.bit13 = true;
       return std::nullopt;
     }},
};

// Each delay is parsed by Milliseconds straight into the scenario.
constexpr OptionEntry kTiming[] = {
    {"", "--restart-delay", Takes::kValue, "MS", "away after the restart command (default 3000)",
     [](Reading& r, std::string_view name, const Value& v) {
       return Milliseconds(r.options.scenario.restartDownMs, name, v);
     }},
    {"", "--never-back", Takes::kNothing, "", "does not come back after the restart command",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.scenario.comesBackAfterRestart = false;
       return std::nullopt;
     }},
    {"", "--home1-delay", Takes::kValue, "MS", "status bit 12 after home command 1 (default 2000)",
     [](Reading& r, std::string_view name, const Value& v) {
       return Milliseconds(r.options.scenario.homeStep1DelayMs, name, v);
     }},
    {"", "--home2-delay", Takes::kValue, "MS", "status bit 8 after home command 2 (default 5000)",
     [](Reading& r, std::string_view name, const Value& v) {
       return Milliseconds(r.options.scenario.homeStep2DelayMs, name, v);
     }},
};

constexpr OptionEntry kFaults[] = {
    {"", "--silent-after", Takes::kValue, "K", "answers K requests, then stays silent",
     [](Reading& r, std::string_view name, const Value& v) {
       return Count(r.options.scenario.silentFromTransaction, name, v);
     }},
    {"", "--exception-at", Takes::kValue, "REG",
     "exception reply for any request touching REG (hex)",
     [](Reading& r, std::string_view, const Value& v) -> Complaint {
       // Hex with or without 0x, up to 0xFFFF, so "2805" and "0x2805" name the same register.
       const auto n = v ? Number(*v, 16, 0xFFFF) : std::nullopt;
       if (!n) return "--exception-at needs a register address in hex, such as 0x2805";
       r.options.scenario.exceptionAtRegister = static_cast<std::uint16_t>(*n);
       return std::nullopt;
     }},
    {"", "--chatter", Takes::kValue, "M", "the first M prompts come without CR LF before \">\"",
     [](Reading& r, std::string_view name, const Value& v) {
       // Read into a local so that chatterPrompts is only set when the count parsed; the
       // complaint, if any, is returned either way.
       std::optional<int> m;
       auto complaint = Count(m, name, v);
       if (m) r.options.scenario.chatterPrompts = *m;
       return complaint;
     }},
    {"", "--never-prompt", Takes::kNothing, "", "never shows the prompt",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.scenario.neverPrompt = true;
       return std::nullopt;
     }},
    {"", "--garbage-at", Takes::kValue, "K",
     "request K (0 is the first) gets noise and an over-long line",
     [](Reading& r, std::string_view name, const Value& v) {
       return Count(r.options.scenario.garbageAtTransaction, name, v);
     }},
    {"", "--close-port-at", Takes::kValue, "K",
     "the port goes away when request K (0 is the first) arrives",
     [](Reading& r, std::string_view name, const Value& v) {
       return Count(r.options.scenario.closePortAtTransaction, name, v);
     }},
    {"", "--slow-line", Takes::kNothing, "", "bytes leave no faster than 115200 Bd",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.scenario.paceAt115200 = true;
       return std::nullopt;
     }},
    {"", "--second-controller", Takes::kNothing, "",
     "a second controller with the same ids (ttyACM1 = COM2)",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.secondController = true;
       return std::nullopt;
     }},
    {"", "--unit-during-restart", Takes::kNothing, "",
     "another unit (serial SIM0002) is plugged in the\n"
     "first time the controller goes away to restart",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.unitDuringRestart = true;
       return std::nullopt;
     }},
};

// Every entry is SpoilReply with its own fault, so all share the count parsing and the replyFaults
// map.
constexpr OptionEntry kSpoiltReplies[] = {
    {"", "--wrong-count-at", Takes::kValue, "K",
     "a read's reply carries one register too many, the one\n"
     "before the address first; a write's echoes one too many",
     SpoilReply<sim::ReplyFault::kWrongCount>},
    {"", "--wrong-lrc-at", Takes::kValue, "K", "the LRC is one too high",
     SpoilReply<sim::ReplyFault::kWrongLrc>},
    {"", "--wrong-station-at", Takes::kValue, "K", "from station 2",
     SpoilReply<sim::ReplyFault::kWrongStation>},
    {"", "--wrong-function-at", Takes::kValue, "K",
     "function 10 in the reply to a read, 03 to a write",
     SpoilReply<sim::ReplyFault::kWrongFunction>},
    {"", "--long-line-at", Takes::kValue, "K",
     "the reply ends a line of 8 KiB, and a prompt follows it",
     SpoilReply<sim::ReplyFault::kLongLine>},
    {"", "--nul-in-reply-at", Takes::kValue, "K",
     "a NUL byte in place of the reply's 8th character", SpoilReply<sim::ReplyFault::kNulInside>},
    {"", "--non-hex-in-reply-at", Takes::kValue, "K",
     "a \"G\" in place of the reply's 8th character", SpoilReply<sim::ReplyFault::kNonHexInside>},
};

// --watch-lines here is one of the options ParseOptions refuses on the plain pseudo-terminal.
constexpr OptionEntry kOther[] = {
    {"", "--watch-lines", Takes::kNothing, "",
     "show DTR, RTS and exclusive access as the program sets them\n"
     "(routes the port's calls through {program}, about 1 ms each)",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.watchLines = true;
       return std::nullopt;
     }},
    {"", "--raw", Takes::kNothing, "",
     "the traffic log shows each request (\"-> \") and reply\n"
     "(\"<- \") as it was on the line, without CR LF",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.raw = true;
       return std::nullopt;
     }},
    {"-q", "--quiet", Takes::kNothing, "", "no traffic log",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.quiet = true;
       return std::nullopt;
     }},
    {"-h", "--help", Takes::kNothing, "", "this text",
     [](Reading& r, std::string_view, const Value&) -> Complaint {
       r.options.help = true;
       return std::nullopt;
     }},
};

// Every option, in the order --help lists them.
constexpr Section kSections[] = {
    {"", kModes},
    {"Motor unit:", kMotorUnit},
    {"Timing (milliseconds):", kTiming},
    {"Faults:", kFaults},
    {"Replies that do not answer their request (K is the request, 0 the first; each\n"
     "option may be given again for another request):",
     kSpoiltReplies},
    {"Other:", kOther},
};

// Matches the long name or the short one, in help order; help-only lines are skipped, so
// "(neither)" is never an option. Anything else, such as the grouped "-qh", gives null.
const OptionEntry* FindOption(std::string_view arg) {
  for (const Section& section : kSections) {
    for (const OptionEntry& option : section.options) {
      if (option.takes == Takes::kHelpOnly) continue;
      if (arg == option.name || (!option.shortName.empty() && arg == option.shortName)) {
        return &option;
      }
    }
  }
  return nullptr;
}

// The option as --help shows it, ahead of its text.
std::string Label(const OptionEntry& option) {
  std::string label;
  if (!option.shortName.empty()) label = std::string(option.shortName) + ", ";
  label += option.name;
  // Only kValue and kProgram get a space before their value, so the help shows "--unit FILE" but
  // "--bad-checksum[=BLOCK]".
  if (option.takes == Takes::kValue || option.takes == Takes::kProgram) label += " ";
  label += option.value;
  return label;
}

// The option's lines of --help. Texts start at column 24; a label too long for that pushes
// its text two characters right at most, beyond that to the next line. Label and text stay
// two spaces apart at least, which is how help2man tells them apart for the man page.
std::string HelpLines(const OptionEntry& option, std::string_view programName) {
  constexpr std::size_t kTextColumn = 24;
  constexpr std::size_t kMaxOverhang = 2;
  constexpr std::string_view kGap = "  ";
  std::string text = "  " + Label(option);
  // Up to 22 characters, like "  --restart-delay MS" (20), pads to column 24; 23 or 24, like "
  // --wrong-function-at K" (23), just gets the gap and its text starts at 25; longer, like "
  // --non-hex-in-reply-at K" (25), moves the text to a new line indented 24.
  if (text.size() + kGap.size() <= kTextColumn) {
    text.resize(kTextColumn, ' ');
  } else if (text.size() + kGap.size() <= kTextColumn + kMaxOverhang) {
    text += kGap;
  } else {
    text += "\n" + std::string(kTextColumn, ' ');
  }
  std::string what(option.what);
  constexpr std::string_view kProgram = "{program}";
  // Only the first "{program}" is replaced.
  if (const auto at = what.find(kProgram); at != std::string::npos) {
    what.replace(at, kProgram.size(), programName);
  }
  // Reflowed to 80 columns, whatever the program's name makes of the line breaks written
  // into the text.
  constexpr std::size_t kWidth = 80;
  // Line breaks become spaces, so the text is reflowed from words alone.
  std::replace(what.begin(), what.end(), '\n', ' ');
  // With no newline yet, rfind gives npos and the unsigned arithmetic wraps to text.size(), the
  // width of the label line.
  std::size_t column = text.size() - text.rfind('\n') - 1;
  bool lineStart = true;
  std::size_t at = 0;
  while (at < what.size()) {
    // Past the last space find gives npos, so min clamps end to the size and at moves beyond it,
    // ending the loop; two spaces in a row give an empty word, skipped below.
    const std::size_t end = std::min(what.find(' ', at), what.size());
    const std::string word = what.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // A word moves to a new line only when it would pass column 80 and is not first on its line,
    // so a word wider than the room is still written whole.
    if (!lineStart && column + 1 + word.size() > kWidth) {
      text += "\n" + std::string(kTextColumn, ' ');
      column = kTextColumn;
      lineStart = true;
    }
    if (!lineStart) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    lineStart = false;
  }
  return text + "\n";
}

// Adds one to the block's last register, wrapping 0xFFFF to 0; operator[] inserts 0 for a missing
// register, which then becomes 1.
void BreakChecksum(std::map<std::uint16_t, std::uint16_t>& registers,
                   const regs::ModelBlock& block) {
  registers[block.last] = static_cast<std::uint16_t>(registers[block.last] + 1);
}

}  // namespace

// Arguments are read left to right and each apply overwrites what it sets, so of a repeated option
// the last counts, except the spoilt replies, which collect per request.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  Reading r;
  SimOptions& o = r.options;
  auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    // Only an argument starting with "--" is split, at its first "=": "--restart-delay=500" gives
    // name "--restart-delay" and value "500", while "-q=1" stays whole and is unknown.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const OptionEntry* option = FindOption(arg);
    if (option == nullptr) return fail("unknown option " + args[i]);
    if (option->takes == Takes::kProgram) {
      // "--=x" is refused as unknown rather than taken as a program.
      if (inlineValue) return fail("unknown option " + args[i]);
      // Everything after "--" belongs to the program, even arguments that look like this
      // simulator's options.
      o.program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (o.program.empty()) return fail("no program after --");
      o.mode = Mode::kRunProgram;
      break;
    }
    Value value;
    switch (option->takes) {
      case Takes::kNothing:
        if (inlineValue) return fail(arg + " takes no value");
        break;
      case Takes::kValue:
        // A missing inline value takes the next argument whatever it is, so "--unit --quiet" names
        // the file "--quiet"; at the end of the arguments the value stays empty and apply
        // complains.
        if (inlineValue) {
          value = inlineValue;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        }
        break;
      // Never takes the next argument: in "--bad-checksum act2", act2 is then read on its own and
      // refused as unknown.
      case Takes::kInlineValue:
        value = inlineValue;
        break;
      // Not reached: kProgram leaves the loop above and FindOption never returns kHelpOnly, which
      // is why their apply may be null.
      case Takes::kProgram:
      case Takes::kHelpOnly:
        break;
    }
    // apply gets the long name even when the short one was typed, so complaints always name
    // "--quiet", not "-q".
    if (auto complaint = option->apply(r, option->name, value)) return fail(std::move(*complaint));
  }

  // Checked after all arguments, so --usb may come before or after these options.
  if ((o.secondController || o.unitDuringRestart || o.watchLines) && o.mode == Mode::kPlainPty) {
    return fail(
        "--second-controller, --unit-during-restart and --watch-lines need the emulated USB device "
        "(--usb or -- program)");
  }
  // Built without a kept unit; when the --unit file already holds one, Main builds them again from
  // the file's registers.
  o.scenario.registers = UnitRegisters(o.unitChanges, nullptr);
  return ParseResult{std::move(o), {}};
}

// Starts from the kept registers or, without them, from the default or the new maintenance-part
// set, then applies the checksum break, the missing motor unit and bit 13, in that order.
std::map<std::uint16_t, std::uint16_t> UnitRegisters(
    const UnitChanges& changes, const std::map<std::uint16_t, std::uint16_t>* kept) {
  std::map<std::uint16_t, std::uint16_t> registers;
  if (kept == nullptr) {
    registers = changes.newUnit ? sim::NewMaintenancePartRegisters() : sim::DefaultRegisters();
  } else {
    registers = *kept;
    // On a kept unit a new part is fitted into its registers rather than the whole set being
    // replaced.
    if (changes.newUnit) sim::FitNewMaintenancePart(registers);
  }
  if (changes.brokenBlock != nullptr) BreakChecksum(registers, *changes.brokenBlock);
  if (changes.noMotorUnit) registers[regs::kConditionCode] = regs::kNoMotorUnitCode;
  // OR leaves the other status bits as they are; a missing status word starts from 0.
  if (changes.bit13) registers[regs::kStatusWord] |= regs::kBit13;
  return registers;
}

// Usage lines first, then each section after a blank line with its heading when it has one, then
// the exit status text.
std::string HelpText(std::string_view programName) {
  const std::string p(programName);
  std::string text =
      "Usage: " + p + " [options] -- <program> [arguments...]\n" + "  or:  " + p +
      " [options] [--usb]\n"
      "\n"
      "Runs a simulated actuator controller and prints what the tool and the "
      "controller\n"
      "say to each other, one transaction a line, on standard error: standard output\n"
      "is the program's own.\n";
  for (const Section& section : kSections) {
    text += "\n";
    if (!section.heading.empty()) text += std::string(section.heading) + "\n";
    // Help-only entries are listed as well, each with {program} replaced by programName.
    for (const OptionEntry& option : section.options) text += HelpLines(option, programName);
  }
  return text +
         "\n"
         "Exit status: 0 when stopped with Ctrl-C or when the program succeeded; the\n"
         "program's own status, or 128 + signal when a signal ended it; 2 for a bad\n"
         "command line; 3 when the controller could not be set up (also when the --unit\n"
         "FILE is not a unit file, or the unit cannot be saved); 127 when the program\n"
         "could not be started. The testbed directory is removed on every exit.\n";
}

}  // namespace quensel::simtool
