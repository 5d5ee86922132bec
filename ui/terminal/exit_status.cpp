/*
 * Maps how a run ended to the process exit status. StatusOf walks the messages the operator was
 * shown, in order, and the first one found in a fixed text-to-status table decides. A
 * no-controller outcome is refined by how many controllers discovery saw and by whether the last
 * port open failed. When no shown message is an outcome, an operator stop decides, then a fail
 * caption. StatusOfVerify maps a verify result directly and falls back on StatusOf only when the
 * controller was not connected.
 */
#include "ui/terminal/exit_status.h"

#include <array>

#include "procedures/messages.h"

namespace quensel::cli {
namespace {

// A message text paired with the status it stands for; texts are matched exactly, so a message
// worded any other way maps to nothing.
struct MessageStatus {
  std::string_view text;
  ExitStatus status;
};

// Every message that ends a run, with the exit status it stands for.
constexpr std::array<MessageStatus, 12> kMessageStatuses{{
    {text::kNoSingleController, ExitStatus::kNoController},
    {text::kControllerNotConnected, ExitStatus::kNoController},
    {text::kNoMotorUnit, ExitStatus::kFailed},
    {text::kNotReplaceable, ExitStatus::kFailed},
    // A controller found and opened that then could not be read: the run failed with it.
    {text::kControllerStoppedAnswering, ExitStatus::kFailed},
    {text::kNotMaintenancePart, ExitStatus::kFailed},
    {text::kModelMismatch, ExitStatus::kFailed},
    {text::kFileNotFoundStopping, ExitStatus::kDataFile},
    {text::kFileNotFound, ExitStatus::kDataFile},
    {text::kFileCannotBeWritten, ExitStatus::kDataFile},
    {text::kHistoryCannotBeKept, ExitStatus::kDataFile},
    {text::kBackupCopyCannotBeKept, ExitStatus::kDataFile},
}};

}  // namespace

const std::vector<ExitStatusText>& ExitStatusTexts() {
  static const std::vector<ExitStatusText> texts{
      {ExitStatus::kSuccess, "success"},
      {ExitStatus::kUsage, "wrong usage"},
      {ExitStatus::kFailed,
       "the procedure failed (\"Fail!\"), verify found differences, or the controller "
       "could not be read"},
      {ExitStatus::kNoController, "no controller"},
      {ExitStatus::kSeveralControllers, "several controllers and no --controller"},
      {ExitStatus::kDataFile,
       "the data file is missing, invalid or cannot be written, or another run is writing in "
       "its folder"},
      {ExitStatus::kStopped, "stopped by the operator, or for want of --yes"},
      {ExitStatus::kPortNotOpened,
       "the port could not be opened (permission, held by another program)"},
  };
  return texts;
}

// Linear search of the table; the first row with equal text wins, and a text absent from the table
// gives nullopt.
std::optional<ExitStatus> StatusOfMessage(std::string_view text) {
  for (const MessageStatus& m : kMessageStatuses) {
    if (m.text == text) return m.status;
  }
  return std::nullopt;
}

// Only the first outcome message counts: kNoSingleController shown before kFileNotFound gives
// kNoController or one of its refinements, never kDataFile.
ExitStatus StatusOf(const RunEnd& end) {
  for (const Message& m : end.shown) {
    const std::optional<ExitStatus> status = StatusOfMessage(m.text);
    if (!status) continue;
    // Example: with controllersPresent 2 the result is kSeveralControllers; with 1 and
    // lastOpenFailed true it is kPortNotOpened; with 0 it stays kNoController.
    if (*status == ExitStatus::kNoController) {
      if (end.controllersPresent > 1) return ExitStatus::kSeveralControllers;
      if (end.controllersPresent == 1 && end.lastOpenFailed) return ExitStatus::kPortNotOpened;
    }
    return *status;
  }
  // Reached only when no shown message is an outcome, so an outcome message outranks a stop by the
  // operator.
  if (end.stoppedByOperator) return ExitStatus::kStopped;
  if (end.failCaption) return ExitStatus::kFailed;
  return ExitStatus::kSuccess;
}

ExitStatus StatusOfVerify(VerifyResult result, const RunEnd& end) {
  switch (result) {
    case VerifyResult::kMatches:
      return ExitStatus::kSuccess;
    case VerifyResult::kDifferences:
    case VerifyResult::kStoppedAnswering:
    case VerifyResult::kNoMotorUnit:
      return ExitStatus::kFailed;
    case VerifyResult::kFileProblem:
      return ExitStatus::kDataFile;
    case VerifyResult::kNotConnected: {
      const ExitStatus status = StatusOf(end);
      // A not-connected verify with no outcome message among those shown may still not end in
      // success, so kSuccess becomes kNoController; any other status from StatusOf stands.
      return status == ExitStatus::kSuccess ? ExitStatus::kNoController : status;
    }
  }
  // Reached only for a value outside the listed cases.
  return ExitStatus::kFailed;
}

}  // namespace quensel::cli
