/*
 * Parses the command line of quensel-cli and writes its help text, both driven by two tables.
 * kCommands has one entry per command in the order of the Command enum. Options() lists every
 * option with the value it takes, how it sets CliOptions, and the one command it may belong to.
 * ParseCliOptions walks the arguments once, filling CliOptions, then checks the combinations that
 * depend on the command. HelpText lists the same tables wrapped to 80 columns, so an added command
 * or option shows up in parsing and help alike.
 */
#include "ui/terminal/cli_options.h"

#include <algorithm>
#include <array>
#include <functional>

#include "ui/terminal/exit_status.h"

namespace quensel::cli {
namespace {

// One command's row: the word that selects it, the usage line help prints, and the description
// wrapped under it.
struct CommandEntry {
  Command command;
  std::string_view name;
  std::string_view synopsis;
  std::string_view what;
};

// CommandName and HelpText index this table by the enum value, so the rows must stay in the
// Command enum's order; a command added to the enum needs its row here and the size raised.
constexpr std::array<CommandEntry, 9> kCommands{{
    {Command::kList, "list", "list",
     "The controllers present: port, identity, and whether this user may open the port now "
     "(and if not, why). Reads nothing from them."},
    {Command::kStatus, "status", "status",
     "Reads the status word, the condition code, the maintenance-part mark and the model "
     "identity of the controller, and prints them decoded. Writes nothing."},
    {Command::kDiagnose, "diagnose", "diagnose",
     "Diagnosis: whether the motor unit of this actuator can be replaced."},
    {Command::kBackup, "backup", "backup",
     "Pre-replacement: backs up the model data into the data file."},
    {Command::kPostReplace, "post-replace", "post-replace",
     "Post-replacement: checks the new motor unit against the data file, writes the model "
     "data into it and adjusts its home position (the actuator moves)."},
    {Command::kHomeAdjust, "home-adjust", "home-adjust [--gains G1,G2]",
     "Home position adjustment (the actuator moves); --gains sets the G1 and G2 gains "
     "(0 to 15 each) as \"Input gains\" does."},
    {Command::kVerify, "verify", "verify [--file PATH]",
     "Reads the unit's three model blocks back and compares them with the data file (or "
     "PATH), register by register, as a table (what stands out first) or with --json; "
     "writes nothing. Exit status 0 only when everything matches, 2 when something "
     "differs, 5 without the data file."},
    {Command::kDoctor, "doctor", "doctor",
     "Why the controller's port may not open: the controller on the bus, its port and who "
     "may open it, the udev rule, ModemManager and brltty, a program holding the port. One "
     "line per finding with what to do; exit status 0 only when nothing stands in the way."},
    {Command::kReport, "report", "report [--out FILE] [--json]",
     "The service report of the latest exchange the journal beside the data file tells of "
     "(the latest complete Pre-replacement, every run after it and the Diagnosis just before "
     "it), as one HTML file: zlk-history/zlk-<date>-<time>-report.html, or FILE, which must "
     "not exist yet; never written over another file. Prints its path (with --json, the "
     "report's data too). Talks to no controller. Exit status 5, with nothing written, when "
     "there is no journal, no backup in it, or the file cannot be written."},
}};

// Every option, in the order --help lists them. `value` names its value; empty for a flag.
struct OptionEntry {
  std::string_view name;
  std::string_view value;
  std::string_view what;
  std::function<void(CliOptions&, const std::string&)> set;
  // In the help for one command, an option bound to another is left out; parsing does not read
  // this field but checks --gains, --out and --file itself.
  std::optional<Command> onlyFor;
};

// A function-local static, built on its first call, because the std::function setters cannot sit
// in a constexpr array; both --data-file and --file store into dataFile.
const std::vector<OptionEntry>& Options() {
  static const std::vector<OptionEntry> options{
      {"--data-file", "PATH", "the data file (default: zlk.ini in the current directory)",
       [](CliOptions& o, const std::string& v) { o.dataFile = v; }, std::nullopt},
      {"--controller", "IDENTITY",
       "the controller to use among several: its USB serial number, its USB port path, "
       "its identity as list shows it, or its port (COM3)",
       [](CliOptions& o, const std::string& v) { o.controller = v; }, std::nullopt},
      {"--json", "",
       "one JSON document on standard output: the outcome, every message with "
       "its icon, the values read, the files written",
       [](CliOptions& o, const std::string&) { o.json = true; }, std::nullopt},
      {"--log", "FILE",
       "every transaction with a time stamp (requests, replies, time-outs, opens, closes); "
       "replaces FILE, which may not be the data file or lie in its zlk-history folder",
       [](CliOptions& o, const std::string& v) { o.log = v; }, std::nullopt},
      {"--yes", "",
       "answer Yes/OK to every question, also those before a write into the controller or "
       "a movement (needed when no terminal is there to ask at)",
       [](CliOptions& o, const std::string&) { o.yes = true; }, std::nullopt},
      {"--quiet", "", "no progress bar", [](CliOptions& o, const std::string&) { o.quiet = true; },
       std::nullopt},
      {"--gains", "G1,G2", "home-adjust: the gains, two whole numbers, each 0 to 15",
       [](CliOptions& o, const std::string& v) { o.gains = v; }, Command::kHomeAdjust},
      {"--file", "PATH", "verify: the data file to compare with (default: the data file)",
       [](CliOptions& o, const std::string& v) { o.dataFile = v; }, Command::kVerify},
      {"--out", "FILE", "report: the file to write the report as (it must not exist yet)",
       [](CliOptions& o, const std::string& v) { o.out = v; }, Command::kReport},
      {"--version", "", "print the version and exit",
       [](CliOptions& o, const std::string&) { o.version = true; }, std::nullopt},
      {"--help", "", "this text; after a command, the command's own",
       [](CliOptions& o, const std::string&) { o.help = true; }, std::nullopt},
  };
  return options;
}

// "G1,G2" as decimal digits and one comma, nothing else: the gain box's own conversion
// would take "1,x" as 1,0, which a script must not get for a typo.
bool TwoWholeNumbers(std::string_view text) {
  // Splits at the first comma only, so "3,4,5" fails because the second part holds a comma;
  // "07,15" passes, "-1,2" and "3," do not, and the 0 to 15 range is not checked here.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(text.substr(0, comma)) && digits(text.substr(comma + 1));
}

// `text` as lines of at most 80 columns, each after `indent`, broken between words; a word
// longer than the line keeps its line to itself.
std::string Wrapped(std::string_view text, std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    // find returns npos for the last word, which min turns into the text's end; at then passes the
    // end and the loop stops.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Runs of spaces give empty words, which are dropped, so the text's spacing never reaches the
    // output.
    if (word.empty()) continue;
    // The 1 is the joining space: with indent 6, a line of 70 characters and a word of 4 make 81,
    // so the line is flushed and the word starts the next one. An empty line takes any word,
    // however long.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kWidth) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

std::string_view CommandName(Command command) {
  return kCommands[static_cast<std::size_t>(command)].name;
}

ParsedOptions ParseCliOptions(const std::vector<std::string>& args) {
  CliOptions o;
  // --file is verify's name for --data-file: the one data file of the run, named once.
  std::optional<std::string_view> dataFileBy;
  auto fail = [](std::string message) { return ParsedOptions{std::nullopt, std::move(message)}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Any argument not starting with "-" is a command word; a second one fails even when it
    // repeats the first.
    if (!arg.starts_with("-")) {
      if (o.command) return fail("one command only: " + arg);
      for (const CommandEntry& c : kCommands) {
        if (c.name == arg) o.command = c.command;
      }
      if (!o.command) return fail("unknown command: " + arg);
      continue;
    }
    std::optional<std::string> inlineValue;
    // "--name=value" is split at the first "=", so "--out=a=b" names the file "a=b"; without "=",
    // the value is the next argument, whatever it starts with.
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const OptionEntry* option = nullptr;
    for (const OptionEntry& e : Options()) {
      if (e.name == arg) option = &e;
    }
    if (option == nullptr) return fail("unknown option: " + arg);
    std::string value;
    if (option->value.empty()) {
      if (inlineValue) return fail(arg + " takes no value");
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(arg + " needs a value (" + std::string(option->value) + ")");
    }
    // An empty value is most often an unset shell variable: taken as "not given", it would
    // pick the one controller present or the default file without anyone choosing them.
    if (!option->value.empty() && value.empty()) {
      return fail(arg + " has an empty value; it needs " + std::string(option->value));
    }
    // Giving one of the two names twice is allowed and the last value wins, as for every other
    // option; only mixing the two fails.
    if (option->name == "--data-file" || option->name == "--file") {
      if (dataFileBy && *dataFileBy != option->name) {
        return fail("--data-file and --file both name the data file; give one of them");
      }
      dataFileBy = option->name;
    }
    option->set(o, value);
  }
  // Help and version return before any command check, so "--help" alone or after a command is
  // accepted with the command left as parsed.
  if (o.help || o.version) return ParsedOptions{o, {}};
  if (!o.command) return fail("no command given");
  // From here on o.command holds a command, checked just above.
  if (o.gains && *o.command != Command::kHomeAdjust) return fail("--gains belongs to home-adjust");
  if (o.gains && !TwoWholeNumbers(*o.gains)) {
    return fail("--gains takes two whole numbers, G1,G2 (0 to 15 each), not " + *o.gains);
  }
  if (o.out && *o.command != Command::kReport) return fail("--out belongs to report");
  // dataFileBy records which name set the file, so --data-file works with every command while
  // --file is kept to verify.
  if (dataFileBy == "--file" && *o.command != Command::kVerify) {
    return fail("--file belongs to verify");
  }
  return ParsedOptions{o, {}};
}

// With a command, only that command's usage, description and options; without one, the general
// usage and every command, each description indented six columns under its synopsis.
std::string HelpText(std::optional<Command> command) {
  std::string text;
  if (command) {
    const CommandEntry& c = kCommands[static_cast<std::size_t>(*command)];
    text +=
        "Usage: quensel-cli " + std::string(c.synopsis) + " [OPTION]...\n\n" + Wrapped(c.what, 0);
  } else {
    text += "Usage: quensel-cli COMMAND [OPTION]...\n\n" +
            Wrapped(
                "The Quensel procedures from a terminal, against the one actuator "
                "controller attached over USB.",
                0) +
            "\nCommands:\n";
    for (const CommandEntry& c : kCommands) {
      text += "  " + std::string(c.synopsis) + "\n" + Wrapped(c.what, 6);
    }
  }
  text += "\nOptions:\n";
  for (const OptionEntry& e : Options()) {
    // An option with no onlyFor appears in every help; a bound option appears in the general help
    // and in its own command's.
    if (command && e.onlyFor && *e.onlyFor != *command) continue;
    std::string name = "  " + std::string(e.name);
    if (!e.value.empty()) name += " " + std::string(e.value);
    text += name + "\n" + Wrapped(e.what, 6);
  }
  text += "\n" +
          Wrapped(
              "Without a terminal, a question before a write into the controller or a "
              "movement is answered only by --yes; without it the run stops before the "
              "movement.",
              0) +
          "\nExit status:\n";
  for (const ExitStatusText& s : ExitStatusTexts()) {
    // The meaning's further lines line up under its first.
    const std::string wrapped = Wrapped(s.meaning, 5);
    // For a one-digit status the prefix "  5  " is five columns, the same as the indent of 5;
    // substr(5) drops that indent from the first line only.
    text += "  " + std::to_string(static_cast<int>(s.status)) + "  " + wrapped.substr(5);
  }
  return text;
}

}  // namespace quensel::cli
