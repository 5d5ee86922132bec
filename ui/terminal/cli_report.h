#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_doctor.h"
#include "ui/terminal/exit_status.h"
#include "ui/terminal/terminal_operator.h"

namespace quensel::cli {

// A value read from the controller, for the report.
struct Value {
  std::string name;
  std::optional<long long> number;
  std::optional<bool> flag;
  std::string text;  // decoded, for a person
};

struct ListedController {
  std::int32_t port = 0;
  std::string identity;
  bool opens = false;
  std::string reason;
};

// What the run gives back: printed as text, or as one JSON document with --json.
struct Report {
  std::string command;
  ExitStatus status = ExitStatus::kSuccess;
  std::optional<std::string> outcome;  // the start button's final caption
  std::vector<TerminalOperator::Shown> messages;
  std::optional<ListedController> controller;
  std::vector<ListedController> controllers;  // list
  std::vector<Value> values;
  std::vector<std::string> filesWritten;
  std::vector<AccessFinding> findings;      // doctor
  std::optional<std::string> verifyJson;    // the verify report's own document
  std::optional<std::string> reportPath;    // report: the file written
  std::optional<std::string> exchangeJson;  // report: the exchange's data (ExchangeJson)
};

// The marks of doctor's findings, as the text lines and the JSON give them: "ok" only for
// what needs nothing done; "note" when something could be done, though nothing stands in the
// way; "problem" for what does. In the text they line up: "problem: ", "note:    ", "ok:      ".
inline constexpr std::size_t kMarkWidth = 8;
std::string_view FindingMark(const AccessFinding& finding);

// The report as one JSON document (the schema in quensel-cli.schema.json), with its line end.
std::string ReportJson(const Report& report);

}  // namespace quensel::cli
