/*
 * Models udev rule matching for tests. ParseRules splits text into lines, joins backslash
 * continuations, skips blank and comment lines, and hands each rule to ParseRule to build its
 * keys; the first error ends parsing with its line number. Apply runs each rule against a
 * DeviceEvent whose chain starts at the device and climbs through its parents: device keys are
 * checked on the first level, chain keys must all hold on one common level. Matching rules add
 * tags, ENV properties and a text list of any other assignment, and ENV values set by earlier
 * rules are seen by later rules' ENV matches.
 */
#include "udev_rules.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace quensel::testing_support::udev {
namespace {

// Keys compared against the event itself (ACTION, ENV) or against its own device, the chain's
// first level.
const std::set<std::string, std::less<>> kDeviceKeys = {"ACTION", "KERNEL", "SUBSYSTEM",
                                                        "DRIVER", "ATTR",   "ENV"};
// All of these in one rule must match on one and the same device of the chain.
const std::set<std::string, std::less<>> kChainKeys = {"KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS"};
// ParseRule requires a {name} for exactly these keys and refuses one on every other key.
const std::set<std::string, std::less<>> kKeysWithAttribute = {"ATTR", "ATTRS", "ENV"};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// One rule: KEY[{attribute}]OP"value", separated by commas and/or blanks.
std::string ParseRule(std::string_view text, Rule& rule) {
  // i is the parse position; skip steps over any run of commas and whitespace, so ", ," between
  // keys counts as one separator.
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() &&
           (text[i] == ',' || std::isspace(static_cast<unsigned char>(text[i])))) {
      ++i;
    }
  };
  skip();
  while (i < text.size()) {
    RuleKey key;
    // A key name is a run of uppercase letters and underscores; anything else at this point leaves
    // the name empty and is reported.
    while (i < text.size() &&
           (std::isupper(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
      key.name += text[i++];
    }
    if (key.name.empty())
      return "a key name was expected at \"" + std::string(text.substr(i)) + "\"";
    if (i < text.size() && text[i] == '{') {
      const std::size_t close = text.find('}', i);
      if (close == std::string_view::npos) return "unclosed { after " + key.name;
      // The attribute is everything up to the first '}'; an empty {} gives an empty attribute,
      // which the check below treats as none.
      key.attribute = std::string(text.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    // Two-character operators are tried before "=", otherwise "==" would be read as "=" followed
    // by a stray "=".
    for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
      if (text.substr(i).starts_with(op)) {
        key.op = op;
        break;
      }
    }
    if (key.op.empty()) return "no operator after " + key.name;
    i += key.op.size();
    if (i >= text.size() || text[i] != '"') return "the value of " + key.name + " is not quoted";
    // No escape is recognised: the value is everything up to the next quote.
    const std::size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) return "unclosed value of " + key.name;
    key.value = std::string(text.substr(i + 1, close - i - 1));
    i = close + 1;
    // Comparing the two booleans catches both faults at once: an attribute key without {name}
    // (true == true) and a plain key with one (false == false).
    if (kKeysWithAttribute.contains(key.name) == key.attribute.empty()) {
      return key.name + (key.attribute.empty() ? " needs {name}" : " takes no {name}");
    }
    rule.keys.push_back(std::move(key));
    const std::size_t before = i;
    skip();
    // i == before means skip moved nothing, so the next key is glued to the closing quote, as in
    // KERNEL="x"TAG; at the end of text no separator is needed.
    if (i < text.size() && i == before) return "no separator after " + rule.keys.back().name;
  }
  return {};
}

// udev's patterns: alternatives split by '|', each a shell glob.
bool PatternMatches(const std::string& pattern, const std::string& value) {
  std::size_t start = 0;
  while (true) {
    // When no bar is left, npos - start is still huge and substr takes the rest; "ttyUSB*|ttyACM*"
    // tries "ttyUSB*", then "ttyACM*".
    const std::size_t bar = pattern.find('|', start);
    const std::string alternative = pattern.substr(start, bar - start);
    // With flags 0, '*' and '?' also match '/', and bracket classes such as [0-9] work.
    if (::fnmatch(alternative.c_str(), value.c_str(), 0) == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

bool KeyHolds(const RuleKey& key, const std::optional<std::string>& value) {
  // As udevd: a sysfs attribute that cannot be read fails the key whatever its operator.
  if (!value) return false;
  // For "==" the key holds when the pattern matches, for every other operator when it does not.
  return PatternMatches(key.value, *value) == (key.op == "==");
}

std::optional<std::string> AttributeValue(const DeviceLevel& level, const std::string& name) {
  // A level without an attribute reader counts as lacking the attribute.
  std::optional<std::string> value = level.attribute ? level.attribute(name) : std::nullopt;
  // Trailing blanks and newlines of sysfs values are not compared.
  if (value) value->erase(value->find_last_not_of(" \t\n\r") + 1);
  return value;
}

std::optional<std::string> DeviceValue(const RuleKey& key, const DeviceEvent& event,
                                       const std::map<std::string, std::string>& properties) {
  // Apply refuses an empty chain before calling here, so front() always exists.
  const DeviceLevel& device = event.chain.front();
  if (key.name == "ACTION") return event.action;
  if (key.name == "KERNEL") return device.kernel;
  if (key.name == "SUBSYSTEM") return device.subsystem;
  if (key.name == "DRIVER") return device.driver;
  if (key.name == "ATTR") return AttributeValue(device, key.attribute);
  // Only ENV is left here, as kDeviceKeys holds nothing else; these are the outcome's properties,
  // so values assigned by earlier rules count.
  const auto found = properties.find(key.attribute);  // ENV: a missing property is empty
  return found != properties.end() ? found->second : std::string();
}

std::optional<std::string> LevelValue(const RuleKey& key, const DeviceLevel& level) {
  if (key.name == "KERNELS") return level.kernel;
  if (key.name == "SUBSYSTEMS") return level.subsystem;
  if (key.name == "DRIVERS") return level.driver;
  // Of the chain keys only ATTRS is left.
  return AttributeValue(level, key.attribute);
}

}  // namespace

RuleFile ParseRules(std::string_view text) {
  RuleFile file;
  std::string pending;
  // pendingLine keeps the first line of a rule, so errors and Rule::line point to where a
  // continued rule began.
  int pendingLine = 0;
  int lineNumber = 0;
  std::size_t start = 0;
  // <= lets a last line without a newline be read; text ending in '\n' yields one more empty line,
  // skipped as blank.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // Blank and comment lines are only skipped between rules; inside a continuation they are
    // appended.
    if (pending.empty()) {
      const std::string_view content = Trim(line);
      if (content.empty() || content.front() == '#') continue;
      pendingLine = lineNumber;
    }
    // A backslash at the end of a line continues the rule on the next one.
    const std::string_view content = Trim(line);
    if (!content.empty() && content.back() == '\\') {
      // The backslash becomes a space so the joined pieces stay separated.
      pending += std::string(content.substr(0, content.size() - 1)) + " ";
      continue;
    }
    pending += std::string(content);
    Rule rule;
    rule.line = pendingLine;
    if (std::string error = ParseRule(pending, rule); !error.empty()) {
      file.error = "line " + std::to_string(pendingLine) + ": " + error;
      return file;
    }
    file.rules.push_back(std::move(rule));
    pending.clear();
  }
  // A last line ending in a backslash leaves pending filled.
  if (!pending.empty())
    file.error = "line " + std::to_string(pendingLine) + ": continued past the end";
  return file;
}

Outcome Apply(const RuleFile& rules, const DeviceEvent& event) {
  Outcome outcome;
  // Starting from the event's own properties lets ENV keys see them and lets assignments override
  // them.
  outcome.properties = event.properties;
  if (event.chain.empty()) {
    outcome.error = "an event without a device";
    return outcome;
  }
  for (const Rule& rule : rules.rules) {
    bool applies = true;
    std::vector<const RuleKey*> chainKeys;
    for (const RuleKey& key : rule.keys) {
      // Assignment keys wait for the second pass below, which runs only if the rule applies.
      if (!key.IsMatch()) continue;
      if (kChainKeys.contains(key.name)) {
        chainKeys.push_back(&key);
      } else if (kDeviceKeys.contains(key.name)) {
        applies = applies && KeyHolds(key, DeviceValue(key, event, outcome.properties));
      } else {
        // A match key in neither set, such as PROGRAM, turns the whole outcome into an error
        // rather than a silent non-match.
        outcome.error = "line " + std::to_string(rule.line) + ": cannot match " + key.name;
        return outcome;
      }
    }
    // All chain keys are tried together on each level in turn, so idVendor on the USB device and
    // bInterfaceClass on its interface never combine into a match.
    if (applies && !chainKeys.empty()) {
      applies = std::any_of(event.chain.begin(), event.chain.end(), [&](const DeviceLevel& level) {
        return std::all_of(chainKeys.begin(), chainKeys.end(), [&](const RuleKey* key) {
          return KeyHolds(*key, LevelValue(*key, level));
        });
      });
    }
    if (!applies) continue;
    outcome.matchedLines.push_back(rule.line);
    for (const RuleKey& key : rule.keys) {
      if (key.IsMatch()) continue;
      if (key.name == "TAG" && key.op == "+=") {
        outcome.tags.push_back(key.value);
      } else if (key.name == "ENV" && key.op == "=") {
        outcome.properties[key.attribute] = key.value;
      } else {
        // Assignments other than TAG+= and ENV= are written back as text with the quotes dropped:
        // GROUP="dialout" becomes GROUP=dialout.
        outcome.otherAssignments.push_back(
            key.name + (key.attribute.empty() ? "" : "{" + key.attribute + "}") + key.op +
            key.value);
      }
    }
  }
  return outcome;
}

}  // namespace quensel::testing_support::udev
