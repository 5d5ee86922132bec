/*
 * Maps the three enums to and from the names a journal line carries, and writes and reads a run
 * time as text with its UTC offset. Each enum has one table of value–name pairs, which NameIn and
 * ValueIn scan in order. A new enum value therefore needs its pair added here: without it, NameIn
 * gives an empty name and ValueIn gives nullopt. RunTimeFromText accepts only the exact
 * 25-character form that RunTimeText writes.
 */
#include "record/journal_record.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quensel::record {

namespace {

// One table per enum: the name a line carries for each value.
constexpr std::array<std::pair<Procedure, std::string_view>, 5> kProcedureNames = {{
    {Procedure::kDiagnosis, "Diagnosis"},
    {Procedure::kPreReplacement, "Pre-replacement"},
    {Procedure::kPostReplacement, "Post-replacement"},
    {Procedure::kHomeAdjustment, "Home position adjustment"},
    {Procedure::kVerify, "Verify"},
}};
constexpr std::array<std::pair<Face, std::string_view>, 3> kFaceNames = {{
    {Face::kQt, "Qt"},
    {Face::kWin32, "Win32"},
    {Face::kTerminal, "terminal"},
}};
constexpr std::array<std::pair<Outcome, std::string_view>, 5> kOutcomeNames = {{
    {Outcome::kComplete, "Complete!"},
    {Outcome::kFail, "Fail!"},
    {Outcome::kStoppedByOperator, "stopped by the operator"},
    {Outcome::kReplaceable, "replaceable"},
    {Outcome::kNotReplaceable, "not replaceable"},
}};

// A linear scan of at most five pairs. A value that has no pair yields an empty view rather than
// failing, so the line would carry an empty name.
template <typename Enum, std::size_t N>
std::string_view NameIn(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return {};
}

// The match is exact and case-sensitive: "verify" or "Verify " gives nullopt, which the reader of
// a line must treat as a line it cannot use.
template <typename Enum, std::size_t N>
std::optional<Enum> ValueIn(const std::array<std::pair<Enum, std::string_view>, N>& table,
                            std::string_view name) {
  for (const auto& [v, n] : table) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// The decimal number of `count` digits at `text[at]`; -1 unless every one is a digit.
int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // The bounds check comes first, so a text that is too short returns -1 instead of reading past
  // its end.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string_view ProcedureName(Procedure procedure) { return NameIn(kProcedureNames, procedure); }
std::optional<Procedure> ProcedureNamed(std::string_view name) {
  return ValueIn(kProcedureNames, name);
}
std::string_view FaceName(Face face) { return NameIn(kFaceNames, face); }
std::optional<Face> FaceNamed(std::string_view name) { return ValueIn(kFaceNames, name); }
std::string_view OutcomeName(Outcome outcome) { return NameIn(kOutcomeNames, outcome); }
std::optional<Outcome> OutcomeNamed(std::string_view name) { return ValueIn(kOutcomeNames, name); }

// The sign comes from the offset itself, not from its hours, so -30 writes "-00:30" and -90 writes
// "-01:30".
std::string RunTimeText(const RunTime& time) {
  const int offset = time.utcOffsetMinutes;
  const int magnitude = std::abs(offset);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.local.year,
                time.local.month, time.local.day, time.local.hour, time.local.minute,
                time.local.second, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

// The separators are checked before any digits, so a date without its offset, or one with a "Z",
// is rejected at once.
std::optional<RunTime> RunTimeFromText(std::string_view text) {
  // Exactly the form RunTimeText writes: 2026-12-18T09:42:15+01:00
  if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
    return std::nullopt;
  }
  // A non-digit makes a field -1, and the range check below catches it. The day may be 1 to 31
  // whatever the month, and the second may reach 60.
  RunTime time;
  time.local.year = DigitsAt(text, 0, 4);
  time.local.month = DigitsAt(text, 5, 2);
  time.local.day = DigitsAt(text, 8, 2);
  time.local.hour = DigitsAt(text, 11, 2);
  time.local.minute = DigitsAt(text, 14, 2);
  time.local.second = DigitsAt(text, 17, 2);
  const int offsetHours = DigitsAt(text, 20, 2);
  const int offsetMinutes = DigitsAt(text, 23, 2);
  if (time.local.year < 0 || time.local.month < 1 || time.local.month > 12 || time.local.day < 1 ||
      time.local.day > 31 || time.local.hour < 0 || time.local.hour > 23 || time.local.minute < 0 ||
      time.local.minute > 59 || time.local.second < 0 || time.local.second > 60 ||
      offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) {
    return std::nullopt;
  }
  // Hours and minutes are combined before the sign is applied, so the minutes share it: "+05:30"
  // gives 330 and "-05:30" gives -330.
  const int offset = offsetHours * 60 + offsetMinutes;
  time.utcOffsetMinutes = text[19] == '-' ? -offset : offset;
  return time;
}

}  // namespace quensel::record
