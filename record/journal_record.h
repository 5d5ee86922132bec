#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wall_clock.h"

// The record of one run of a procedure, as the journal in the history folder keeps it: one
// per run of Diagnosis, Pre-replacement, Post-replacement, Home position adjustment and
// Verify, from any face. Plain values only: time, login and computer name come from the
// caller, so that the record can be made and tested anywhere.
namespace quensel::record {

// Every line says what it is, so that a reader without this program knows it, and so that
// a line of another kind or a later format is never read as this one.
inline constexpr std::string_view kKind = "quensel-journal";
inline constexpr int kFormat = 1;

enum class Procedure { kDiagnosis, kPreReplacement, kPostReplacement, kHomeAdjustment, kVerify };
// "Diagnosis", "Pre-replacement", "Post-replacement", "Home position adjustment", "Verify".
std::string_view ProcedureName(Procedure procedure);
std::optional<Procedure> ProcedureNamed(std::string_view name);

enum class Face { kQt, kWin32, kTerminal };
// "Qt", "Win32", "terminal".
std::string_view FaceName(Face face);
std::optional<Face> FaceNamed(std::string_view name);

enum class Outcome {
  kComplete,           // the dialog's "Complete!"; a Verify that read every register
  kFail,               // the dialog's "Fail!"; a Verify that could not compare
  kStoppedByOperator,  // Cancel or No before anything was done
  kReplaceable,        // Diagnosis: the motor unit may be replaced
  kNotReplaceable,     // Diagnosis: it may not
};
// "Complete!", "Fail!", "stopped by the operator", "replaceable", "not replaceable".
std::string_view OutcomeName(Outcome outcome);
std::optional<Outcome> OutcomeNamed(std::string_view name);

// The local time of the run with its offset from UTC, so that runs on machines in other
// time zones, or either side of a clock change, still sort and read right.
struct RunTime {
  LocalTime local;
  int utcOffsetMinutes = 0;  // east of UTC is positive

  bool operator==(const RunTime& other) const {
    return local.year == other.local.year && local.month == other.local.month &&
           local.day == other.local.day && local.hour == other.local.hour &&
           local.minute == other.local.minute && local.second == other.local.second &&
           utcOffsetMinutes == other.utcOffsetMinutes;
  }
};
// "2026-12-18T09:42:15+01:00" (ISO 8601).
std::string RunTimeText(const RunTime& time);
std::optional<RunTime> RunTimeFromText(std::string_view text);

// The model identity registers, in this order.
inline constexpr std::array<std::uint16_t, 3> kModelIdentityAddresses = {0x2802, 0x2803, 0x2805};

// The controller a run talked to, as the backup history's provenance writes it, and the
// model identity of its motor unit as read (nullopt for a register that was not read).
struct UnitIdentity {
  std::string controller;
  std::string port;  // "COM<n>"
  std::array<std::optional<std::uint16_t>, 3> modelIdentity{};

  bool operator==(const UnitIdentity&) const = default;
};

// A file the run kept in the history folder, with the SHA-256 of its bytes (64 lower-case
// hex digits).
struct KeptFile {
  std::string name;
  std::string sha256;

  bool operator==(const KeptFile&) const = default;
};

// One register of a Verify, with the texts the verify table shows.
struct VerifyRegister {
  std::string block;  // "ACT1", "ACT2", "MOT"
  std::uint16_t address = 0;
  std::string key;                      // "ADR_2800"
  std::optional<std::string> fileText;  // nullopt when the file has no such key
  std::optional<std::uint16_t> unit;    // nullopt when not read
  std::string role;
  std::string verdict;
  bool differs = false;  // stands out: a difference, a failing block, or where the unit stopped

  bool operator==(const VerifyRegister&) const = default;
};

// What a Verify found: its result and summary as the verify report words them, whether
// everything matched, and its table in address order.
struct VerifyFindings {
  std::string result;
  std::string summary;
  bool everythingMatches = false;
  std::vector<VerifyRegister> registers;

  bool operator==(const VerifyFindings&) const = default;
};

struct JournalRecord {
  RunTime time;
  std::string tool;  // "Quensel"
  std::string toolVersion;
  Face face = Face::kQt;
  std::string operatorName;  // the login name
  std::string computer;      // the computer's name
  Procedure procedure = Procedure::kDiagnosis;
  std::string dataFile;  // the data file's path as the run used it
  // Nullopt when no controller was opened.
  std::optional<UnitIdentity> unit;
  Outcome outcome = Outcome::kFail;
  // The messages that told the operator why the run failed, as shown.
  std::vector<std::string> reasons;
  std::vector<KeptFile> keptFiles;
  // The data file's SHA-256 before and after the run; nullopt when there was no data file.
  std::optional<std::string> dataFileBefore;
  std::optional<std::string> dataFileAfter;
  // Verify only.
  std::optional<VerifyFindings> verify;

  bool operator==(const JournalRecord&) const = default;
};

}  // namespace quensel::record
