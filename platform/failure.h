#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quensel {

// Why the operating system refused a port or a file, in the few kinds a technician or a
// support person can act on. Each OS layer maps its own error codes to these in one place.
enum class FailureKind {
  kAbsent,                // no such port or file
  kHeldByAnotherProgram,  // the port is open elsewhere
  kPermissionDenied,      // this user may not open it
  kSettingsRefused,       // the port did not take the line settings
  kReadOnly,              // the file may not be written
  kNotARegularFile,       // a device, FIFO or folder where a file was expected
  kNoSpace,               // the disk or the quota is full
  kExists,                // a new file's name is taken already
  kHeldByAnotherRun,      // another run of this program is writing in the data file's folder
  kIoError,               // anything else; see the system error number
};

struct SystemFailure {
  FailureKind kind = FailureKind::kIoError;
  int systemError = 0;  // errno on Linux, GetLastError() on Windows; 0 when there is none
};

// The failure in a few words, e.g. "permission denied (system error 13)".
inline std::string Describe(const SystemFailure& failure) {
  std::string text;
  switch (failure.kind) {
    case FailureKind::kAbsent:
      text = "not found";
      break;
    case FailureKind::kHeldByAnotherProgram:
      text = "held by another program";
      break;
    case FailureKind::kPermissionDenied:
      text = "permission denied";
      break;
    case FailureKind::kSettingsRefused:
      text = "the line settings were refused";
      break;
    case FailureKind::kReadOnly:
      text = "read-only";
      break;
    case FailureKind::kNotARegularFile:
      text = "not a regular file";
      break;
    case FailureKind::kNoSpace:
      text = "no space left";
      break;
    case FailureKind::kExists:
      text = "the name exists already";
      break;
    case FailureKind::kHeldByAnotherRun:
      text = "another run is writing there";
      break;
    case FailureKind::kIoError:
      text = "input/output error";
      break;
  }
  if (failure.systemError != 0)
    text += " (system error " + std::to_string(failure.systemError) + ")";
  return text;
}

// A value or the reason there is none: the part of C++23's std::expected that the
// platform layers need.
template <class T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}         // NOLINT(google-explicit-constructor)
  Expected(SystemFailure failure) : failure_(failure) {}  // NOLINT(google-explicit-constructor)

  bool HasValue() const { return value_.has_value(); }
  explicit operator bool() const { return HasValue(); }
  T& Value() & { return *value_; }
  T&& Value() && { return std::move(*value_); }
  const T& Value() const& { return *value_; }
  // Meaningful only without a value.
  const SystemFailure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  SystemFailure failure_;
};

// What a call that returns nothing but success gives.
struct Done {};

}  // namespace quensel
