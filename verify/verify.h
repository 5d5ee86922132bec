#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_file.h"
#include "link/controller_link.h"
#include "procedures/operator.h"
#include "procedures/procedures.h"
#include "procedures/session.h"

// A read-only check of the attached unit's three model blocks against a data file: one row
// per register, judged by what the Post-replacement model write does with that register.
// It writes nothing to the controller or the file and never moves the actuator.
namespace quensel {

// What the model write does with a register, and so how the check judges it.
enum class RegisterRole {
  kWritten,          // written from the file: must equal it
  kModelIdentity,    // 0x2802, 0x2803, 0x2805: compared as 16-bit words, never written
  kMaintenancePart,  // 0x280E: shows whether the unit is a maintenance part
  kWrittenAsZero,    // 0x2826, 0x2827: written 0 whatever the file holds
  kKeptByUnit,       // 0x2828: the unit's own
  kChecksum,         // 0x280F, 0x282F, 0x284F: the unit's own, judged by its block's rule
};
RegisterRole RoleOf(std::uint16_t address);
std::string_view RoleText(RegisterRole role);

enum class Verdict {
  kNotRead,  // the read of this register failed
  kMatches,
  kDiffers,
  kIdentityMatches,
  kIdentityDiffers,
  kIsMaintenancePart,
  kNotMaintenancePart,
  kHoldsZero,
  kNotZero,  // neither 0 (as the write leaves it) nor the file's value (as a backup saw it)
  kKeptByUnit,
  kChecksumHolds,      // the unit's block holds, and so does the file's
  kChecksumFails,      // the unit's block fails; the file's holds
  kFileChecksumFails,  // the unit's block holds; the file's fails
  kBothChecksumsFail,
};
std::string_view VerdictText(Verdict verdict);
// Whether a row is to stand out: a difference, a failing block (the unit's or the file's), or
// where the unit stopped.
bool StandsOut(Verdict verdict);

struct VerifyRow {
  std::string_view block;  // "ACT1", "ACT2", "MOT"
  std::uint16_t address = 0;
  std::string key;                      // "ADR_2800"
  std::optional<std::string> fileText;  // as the file spells it; nullopt when missing
  std::optional<std::uint16_t> unit;    // nullopt when not read
  RegisterRole role = RegisterRole::kWritten;
  Verdict verdict = Verdict::kNotRead;

  bool operator==(const VerifyRow&) const = default;
};

enum class VerifyResult {
  kMatches,           // every register as the file and the model write say; blocks hold
  kDifferences,       // registers differ, or a block of the unit or the file fails its checksum
  kStoppedAnswering,  // a read failed; the rows read so far are kept
  kFileProblem,       // no file, or keys missing: the controller was not asked
  kNotConnected,      // no controller, or several
  kNoMotorUnit,       // the controller reports no motor unit
};
std::string_view ResultText(VerifyResult result);

struct VerifyReport {
  UtcTime time{};
  std::string toolVersion;
  std::string path;
  std::int32_t port = 0;           // 0 when no controller was opened
  std::string controllerIdentity;  // empty when no controller was opened
  VerifyResult result = VerifyResult::kFileProblem;
  // In address order: every register of ACT1, ACT2 and MOT, or, after a failed read, those
  // read so far and the one that failed. Empty when the controller was not asked.
  std::vector<VerifyRow> rows;
  // ACT1, ACT2, MOT: whether the unit's block holds its checksum rule; nullopt when the
  // block was not read whole.
  std::array<std::optional<bool>, 3> blocksHold{};
  // The same for the file's copy of each block, as the model write validates it before it
  // writes anything; nullopt when keys of the block are missing. A block that fails is a
  // difference: the model write would refuse the file, whatever the unit holds.
  std::array<std::optional<bool>, 3> fileBlocksHold{};
  // Led by the file's failing blocks, when there are any, whatever else it says.
  std::string summary;
};

// The version stamped into every report.
std::string_view ToolVersion();

// The check, over the session's link and stamped by its wall clock. `file` is the data file
// to compare with: the session's zlk.ini or a copy of it. The controller is found and opened
// as the procedures do it, with their messages told to `op`; `progress` runs over the 80
// register reads. The port is closed at the end.
VerifyReport RunVerify(Session& session, DataFileAt file, OperatorMessages& op, Progress& progress);

// Rows for display: the ones that stand out first, each part in address order.
std::vector<VerifyRow> SortedForDisplay(const std::vector<VerifyRow>& rows);

}  // namespace quensel
