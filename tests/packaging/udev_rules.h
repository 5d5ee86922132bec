#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The part of udev's rule language that a device rule uses, read and matched as udevd
// does, so that a rules file can be checked against devices without a running udevd.
// Anything outside that part is reported, never guessed at.
namespace quensel::testing_support::udev {

struct RuleKey {
  std::string name;       // "ATTRS", "TAG", ...
  std::string attribute;  // the part in braces, or empty
  std::string op;         // "==", "!=", "=", "+=", "-=", ":="
  std::string value;
  bool IsMatch() const { return op == "==" || op == "!="; }
};

struct Rule {
  int line = 0;  // where it starts in the file, from 1
  std::vector<RuleKey> keys;
};

struct RuleFile {
  std::vector<Rule> rules;
  std::string error;  // the first thing that could not be read; empty when all was read
};

RuleFile ParseRules(std::string_view text);

// One device of a chain as udev sees it.
struct DeviceLevel {
  std::string kernel;  // sysname, e.g. "ttyACM0"
  std::string subsystem;
  std::string driver;
  std::function<std::optional<std::string>(const std::string& name)> attribute;  // sysfs
};

struct DeviceEvent {
  std::string action;              // "add", "change", "remove", ...
  std::vector<DeviceLevel> chain;  // the device itself, then each parent up to the root
  std::map<std::string, std::string> properties;
};

struct Outcome {
  std::vector<int> matchedLines;  // the rules that applied
  std::vector<std::string> tags;
  std::map<std::string, std::string> properties;  // the event's, with the rules' changes
  std::vector<std::string> otherAssignments;      // e.g. "MODE=0666": none expected
  std::string error;                              // a key this reader cannot match
};

Outcome Apply(const RuleFile& rules, const DeviceEvent& event);

}  // namespace quensel::testing_support::udev
