#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quensel::cli {

enum class Command {
  kList,
  kStatus,
  kDiagnose,
  kBackup,
  kPostReplace,
  kHomeAdjust,
  kVerify,
  kDoctor,
  kReport
};

struct CliOptions {
  std::optional<Command> command;
  // The run's data file, by --data-file PATH (or verify --file PATH); nullopt: zlk.ini in
  // the current directory, as the windows use it.
  std::optional<std::string> dataFile;
  std::string controller;  // empty: the one controller present
  bool json = false;
  std::string log;  // empty: no traffic log
  bool yes = false;
  bool quiet = false;
  bool version = false;
  bool help = false;
  std::optional<std::string> gains;  // home-adjust --gains G1,G2, as typed
  std::optional<std::string> out;    // report --out FILE
};

struct ParsedOptions {
  std::optional<CliOptions> options;
  std::string error;  // set when options is empty
};

// The arguments after the program name: the subcommand and the options, in any order.
ParsedOptions ParseCliOptions(const std::vector<std::string>& args);

// --help, without a command or for one; the same table that the parser reads.
std::string HelpText(std::optional<Command> command);
std::string_view CommandName(Command command);

}  // namespace quensel::cli
