#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "procedures/operator.h"
#include "verify/verify.h"

namespace quensel::cli {

// What a run of quensel-cli tells the script that started it.
enum class ExitStatus {
  kSuccess = 0,
  kUsage = 1,
  kFailed = 2,  // the procedure failed ("Fail!"), or the controller stopped answering, or verify
                // found differences
  kNoController = 3,
  kSeveralControllers = 4,  // and no --controller
  kDataFile = 5,            // missing, invalid or cannot be written
  kStopped = 6,             // by the operator, or for want of --yes
  kPortNotOpened = 7,       // permission, held by another program
};

// The exit statuses with their meaning, for --help and the man page.
struct ExitStatusText {
  ExitStatus status;
  std::string_view meaning;
};
const std::vector<ExitStatusText>& ExitStatusTexts();

// The exit status a message the procedures showed stands for, or nullopt for a message
// that is no outcome (a question, the home warning, "can be replaced").
std::optional<ExitStatus> StatusOfMessage(std::string_view text);

// What a run told the operator and how it ended, as the exit status sees it.
struct RunEnd {
  std::vector<Message> shown;
  bool stoppedByOperator = false;  // a question answered No or Cancel, or no --yes
  bool failCaption = false;        // the start button ended with "Fail!", or never got a caption
  int controllersPresent = 0;      // when discovery refused: how many there were
  bool lastOpenFailed = false;     // the last port open the link tried failed
};
// The first message that stands for an outcome decides; then a stop by the operator, then
// the final caption.
ExitStatus StatusOf(const RunEnd& end);

// The exit status of a verify check's result; a controller not found or not opened is told
// apart as StatusOf does.
ExitStatus StatusOfVerify(VerifyResult result, const RunEnd& end);

}  // namespace quensel::cli
