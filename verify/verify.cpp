// The check of a unit against a data file: reads the three model blocks as the backup
// does and judges each register by what the model write does with it.
#include "verify/verify.h"

#include <algorithm>

#include "data/register_map.h"
#include "procedures/messages.h"
#include "verify/verify_messages.h"
#include "version/version.h"

namespace quensel {

namespace {

namespace vt = text::verify;

// Registers of the three model blocks together: the progress range, and the count at which a file
// with every key missing is taken as not found.
constexpr int kModelRegisterCount = 80;

// The data file's own name, for the summary: "zlk.ini", or a history copy's name.
std::string FileName(const std::string& path) {
  // Both slash kinds count, e.g. "C:\data/zlk.ini" gives "zlk.ini"; a path with neither comes back
  // whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A block's last address is its checksum register.
bool IsChecksum(std::uint16_t address) {
  return std::ranges::any_of(regs::kModelBlocks,
                             [&](const regs::ModelBlock& b) { return b.last == address; });
}

Verdict Judge(const VerifyRow& row) {
  if (!row.unit) return Verdict::kNotRead;
  const std::uint16_t unit = *row.unit;
  // Rows are judged only after ReadFileRows found every key, so value_or here is a guard and
  // fileText is present.
  const std::uint16_t fileWord = DataFile::ConvertWord(row.fileText.value_or(std::string()));
  switch (row.role) {
    case RegisterRole::kWritten:
      return unit == fileWord ? Verdict::kMatches : Verdict::kDiffers;
    case RegisterRole::kModelIdentity:
      return unit == fileWord ? Verdict::kIdentityMatches : Verdict::kIdentityDiffers;
    case RegisterRole::kMaintenancePart:
      // Read as a flag: exactly 1 means a maintenance part, any other value not.
      return unit == 1 ? Verdict::kIsMaintenancePart : Verdict::kNotMaintenancePart;
    case RegisterRole::kWrittenAsZero:
      // 0 after a model write; the file's value on the unit the backup was taken from.
      if (unit == 0) return Verdict::kHoldsZero;
      return unit == fileWord ? Verdict::kMatches : Verdict::kNotZero;
    case RegisterRole::kKeptByUnit:
      return Verdict::kKeptByUnit;
    case RegisterRole::kChecksum:
      return Verdict::kChecksumHolds;  // set per block once the block is read whole
  }
  return Verdict::kNotRead;
}

bool IsDifference(Verdict v) {
  // Only these three count as differing registers; failing checksums and unread rows stand out but
  // reach the result through the block flags and the stop instead.
  return v == Verdict::kDiffers || v == Verdict::kIdentityDiffers || v == Verdict::kNotZero;
}

using BlocksHold = std::array<std::optional<bool>, 3>;

// The blocks known to fail, in block order.
std::vector<std::string_view> FailingBlocks(const BlocksHold& holds) {
  std::vector<std::string_view> failing;
  for (std::size_t i = 0; i < regs::kModelBlocks.size(); ++i) {
    // Only an engaged false is listed; nullopt, a block never checked, does not count as failing.
    if (holds[i] == false) failing.push_back(regs::kModelBlocks[i].section);
  }
  return failing;
}

// "<owner>ACT2 block fails its checksum." / "<owner>ACT1 and MOT blocks fail their checksums."
std::string FailingClause(std::string_view owner, const std::vector<std::string_view>& failing) {
  std::string names;
  for (std::size_t i = 0; i < failing.size(); ++i) {
    // Gives "A", "A and B" or "A, B and C": the last separator is " and ", earlier ones ", ".
    if (i > 0) names += i + 1 == failing.size() ? " and " : ", ";
    names += failing[i];
  }
  return std::string(owner) + names +
         std::string(failing.size() == 1 ? vt::kBlockFailsSuffix : vt::kBlocksFailSuffix);
}

// "the unit's three blocks hold their checksums." or which of them fail.
std::string ChecksumClause(const VerifyReport& report) {
  const std::vector<std::string_view> failing = FailingBlocks(report.blocksHold);
  if (failing.empty()) return std::string(vt::kAllBlocksHold);
  return FailingClause(vt::kUnitsPrefix, failing);
}

// A file that the model write would refuse says so first, whatever the unit holds.
void LeadWithFileChecksums(VerifyReport& report) {
  const std::vector<std::string_view> failing = FailingBlocks(report.fileBlocksHold);
  if (failing.empty()) return;
  // Prepended, so the summary reads the file's failing blocks, a space, then what was there
  // before.
  report.summary = FailingClause(vt::kFilesPrefix, failing) + " " + report.summary;
}

bool AllHold(const BlocksHold& holds) {
  // nullopt counts as not holding, so a block not read whole keeps the result away from kMatches.
  return std::ranges::all_of(holds, [](const std::optional<bool>& h) { return h == true; });
}

Verdict ChecksumVerdict(bool unitHolds, bool fileHolds) {
  if (unitHolds) return fileHolds ? Verdict::kChecksumHolds : Verdict::kFileChecksumFails;
  return fileHolds ? Verdict::kChecksumFails : Verdict::kBothChecksumsFail;
}

void Conclude(VerifyReport& report) {
  const std::string name = FileName(report.path);
  const auto differing = std::ranges::count_if(
      report.rows, [](const VerifyRow& r) { return IsDifference(r.verdict); });
  const bool blocksHold = AllHold(report.blocksHold);
  // Stricter than no differences: every row, the identity, zeroed and unit-kept ones too, must
  // equal the file's word; it only picks which of the two match prefixes opens the summary.
  const bool allEqual = std::ranges::all_of(report.rows, [](const VerifyRow& r) {
    return r.fileText && r.unit && DataFile::ConvertWord(*r.fileText) == *r.unit;
  });
  // A match needs no differing register and all six blocks holding, the unit's three and the
  // file's three.
  report.result = differing == 0 && blocksHold && AllHold(report.fileBlocksHold)
                      ? VerifyResult::kMatches
                      : VerifyResult::kDifferences;
  if (differing == 0) {
    report.summary = std::string(allEqual ? vt::kAllEqualPrefix : vt::kAllWrittenMatchPrefix) +
                     name + "; " + ChecksumClause(report);
  } else {
    // E.g. two differing rows give "2", the plural text and the file name, then "." when the
    // unit's blocks all hold, or "; " and the checksum clause.
    report.summary = std::to_string(differing) +
                     std::string(differing == 1 ? vt::kRegisterDiffers : vt::kRegistersDiffer) +
                     name + (blocksHold ? "." : "; " + ChecksumClause(report));
  }
}

// The file's rows, or the summary that says which of it is missing.
bool ReadFileRows(DataFileAt& file, VerifyReport& report) {
  // Each address gets a row even when its key is missing; a missing count equal to
  // kModelRegisterCount is reported as the file not being found, any smaller count lists the keys.
  std::string missing;
  int missingCount = 0;
  for (std::size_t b = 0; b < regs::kModelBlocks.size(); ++b) {
    const regs::ModelBlock& block = regs::kModelBlocks[b];
    std::string blockMissing;
    for (std::uint16_t a = block.first; a <= block.last; ++a) {
      VerifyRow row;
      row.block = block.section;
      row.address = a;
      row.key = KeyFor(a);
      row.fileText = file.Read(block.section, a);
      row.role = RoleOf(a);
      if (!row.fileText) {
        blockMissing += (blockMissing.empty() ? "" : ", ") + row.key;
        ++missingCount;
      }
      report.rows.push_back(std::move(row));
    }
    if (blockMissing.empty()) {
      // The very validation the model write runs before it writes anything.
      report.fileBlocksHold[b] = file.BlockHolds(block);
    } else {
      // E.g. "[ACT1] ADR_2801, ADR_2802; [MOT] ADR_2840", block by block.
      missing += (missing.empty() ? "[" : "; [") + std::string(block.section) + "] " + blockMissing;
    }
  }
  if (missingCount == 0) return true;
  // With any key missing the rows are dropped and the result is a file problem, so the controller
  // is never asked.
  report.rows.clear();
  report.result = VerifyResult::kFileProblem;
  const std::string name = FileName(report.path);
  report.summary = missingCount == kModelRegisterCount
                       ? name + std::string(vt::kFileNotFound) + report.path
                       : name + std::string(vt::kFileMissingKeys) + missing + ".";
  return false;
}

// Reads the unit's registers into the rows; false when a read fails, with the rows cut
// after the one that failed.
bool ReadUnitRows(ControllerLink& link, VerifyReport& report, Progress& progress) {
  for (std::size_t n = 0; n < report.rows.size(); ++n) {
    VerifyRow& row = report.rows[n];
    std::uint16_t word = 0;
    if (!link.ReadRegister(row.address, word)) {
      // Keeps the rows up to and including the failed one; that row has no unit value and is
      // judged kNotRead.
      report.rows.resize(n + 1);
      return false;
    }
    row.unit = word;
    progress.Step();
  }
  return true;
}

void JudgeRows(VerifyReport& report) {
  for (VerifyRow& row : report.rows) row.verdict = Judge(row);
  // Rows lie in block order, so one running index walks each block's rows in turn and ends just
  // past the block's last row.
  std::size_t n = 0;
  for (std::size_t b = 0; b < regs::kModelBlocks.size(); ++b) {
    std::vector<std::uint16_t> words;
    for (; n < report.rows.size() && report.rows[n].block == regs::kModelBlocks[b].section; ++n) {
      if (report.rows[n].unit) words.push_back(*report.rows[n].unit);
    }
    // A block with any row unread or cut off gets no checksum verdict, and its blocksHold stays
    // nullopt.
    if (static_cast<int>(words.size()) != regs::kModelBlocks[b].Count()) continue;
    const bool holds = regs::BlockHolds(words);
    report.blocksHold[b] = holds;
    // The file was read whole before the unit was asked, so its verdict is known.
    report.rows[n - 1].verdict = ChecksumVerdict(holds, report.fileBlocksHold[b] != false);
  }
}

// The check itself; the summary is led by the file's checksums afterwards.
void Check(ControllerLink& link, DataFileAt& file, OperatorMessages& op, Progress& progress,
           VerifyReport& report) {
  // The range covers all reads and is set before anything can end the check.
  progress.Begin(kModelRegisterCount);
  // The file is read whole first, so a file problem never opens the port.
  if (!ReadFileRows(file, report)) return;

  if (!link.DiscoverAndOpen()) {
    op.Show(Message{std::string(text::kControllerNotConnected), Buttons::kOk, Icon::kWarning});
    report.rows.clear();
    report.result = VerifyResult::kNotConnected;
    report.summary = std::string(vt::kControllerNotConnected);
    return;
  }
  // Port and identity are stored only once a controller is open; otherwise they keep 0 and empty.
  report.port = link.portNumber();
  report.controllerIdentity = link.controllerIdentity().Describe();
  // As the procedures' start: a controller without its motor unit has no blocks to compare.
  if (regs::MeansNoMotorUnit(link.ReadConditionCode())) {
    op.Show(Message{std::string(text::kNoMotorUnit), Buttons::kOk, Icon::kWarning});
    link.Close();
    report.rows.clear();
    report.result = VerifyResult::kNoMotorUnit;
    report.summary = std::string(vt::kNoMotorUnit);
    return;
  }
  const bool readAll = ReadUnitRows(link, report, progress);
  // The port is closed right after the reads, before judging, whether or not every read succeeded.
  link.Close();

  JudgeRows(report);
  if (!readAll) {
    report.result = VerifyResult::kStoppedAnswering;
    // rows.size() - 1 is the number read before the failure, e.g. a failure at the fifth read
    // leaves five rows and reports 4.
    report.summary = std::string(vt::kStoppedPrefix) + std::to_string(report.rows.size() - 1) +
                     std::string(vt::kStoppedSuffix);
    return;
  }
  Conclude(report);
}

}  // namespace

// The lists are checked in this order, so an address in more than one takes the first role found;
// an address in none is kWritten.
RegisterRole RoleOf(std::uint16_t address) {
  if (std::ranges::find(regs::kModelIdentity, address) != regs::kModelIdentity.end()) {
    return RegisterRole::kModelIdentity;
  }
  if (address == regs::kMaintenancePart) return RegisterRole::kMaintenancePart;
  if (std::ranges::find(regs::kAlwaysZero, address) != regs::kAlwaysZero.end()) {
    return RegisterRole::kWrittenAsZero;
  }
  if (address == regs::kKeptByNewUnit) return RegisterRole::kKeptByUnit;
  if (IsChecksum(address)) return RegisterRole::kChecksum;
  return RegisterRole::kWritten;
}

std::string_view RoleText(RegisterRole role) {
  switch (role) {
    case RegisterRole::kWritten:
      return vt::kRoleWritten;
    case RegisterRole::kModelIdentity:
      return vt::kRoleModelIdentity;
    case RegisterRole::kMaintenancePart:
      return vt::kRoleMaintenancePart;
    case RegisterRole::kWrittenAsZero:
      return vt::kRoleWrittenAsZero;
    case RegisterRole::kKeptByUnit:
      return vt::kRoleKeptByUnit;
    case RegisterRole::kChecksum:
      return vt::kRoleChecksum;
  }
  // Reached only for a value outside the enum's named members.
  return vt::kRoleWritten;
}

std::string_view VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kNotRead:
      return vt::kNotRead;
    case Verdict::kMatches:
      return vt::kMatches;
    case Verdict::kDiffers:
      return vt::kDiffers;
    case Verdict::kIdentityMatches:
      return vt::kIdentityMatches;
    case Verdict::kIdentityDiffers:
      return vt::kIdentityDiffers;
    case Verdict::kIsMaintenancePart:
      return vt::kIsMaintenancePart;
    case Verdict::kNotMaintenancePart:
      return vt::kNotMaintenancePart;
    case Verdict::kHoldsZero:
      return vt::kHoldsZero;
    case Verdict::kNotZero:
      return vt::kNotZero;
    case Verdict::kKeptByUnit:
      return vt::kKeptByUnit;
    case Verdict::kChecksumHolds:
      return vt::kChecksumHolds;
    case Verdict::kChecksumFails:
      return vt::kChecksumFails;
    case Verdict::kFileChecksumFails:
      return vt::kFileChecksumFails;
    case Verdict::kBothChecksumsFail:
      return vt::kBothChecksumsFail;
  }
  return vt::kNotRead;
}

bool StandsOut(Verdict verdict) {
  return IsDifference(verdict) || verdict == Verdict::kChecksumFails ||
         verdict == Verdict::kFileChecksumFails || verdict == Verdict::kBothChecksumsFail ||
         verdict == Verdict::kNotRead;
}

std::string_view ResultText(VerifyResult result) {
  switch (result) {
    case VerifyResult::kMatches:
      return vt::kResultMatches;
    case VerifyResult::kDifferences:
      return vt::kResultDifferences;
    case VerifyResult::kStoppedAnswering:
      return vt::kResultStopped;
    case VerifyResult::kFileProblem:
      return vt::kResultFileProblem;
    case VerifyResult::kNotConnected:
      return vt::kResultNotConnected;
    case VerifyResult::kNoMotorUnit:
      return vt::kResultNoMotorUnit;
  }
  return vt::kResultFileProblem;
}

std::string_view ToolVersion() { return kVersion; }

VerifyReport RunVerify(Session& session, DataFileAt file, OperatorMessages& op,
                       Progress& progress) {
  VerifyReport report;
  // Stamped when the check starts, before the file is read or the controller asked.
  report.time = session.layers().wallClock.NowUtc();
  report.toolVersion = std::string(ToolVersion());
  report.path = file.path();
  Check(session.link(), file, op, progress, report);
  // Runs whatever Check ended with, so a stopped or not-connected report still names the file's
  // failing blocks first.
  LeadWithFileChecksums(report);
  return report;
}

std::vector<VerifyRow> SortedForDisplay(const std::vector<VerifyRow>& rows) {
  std::vector<VerifyRow> sorted = rows;
  // stable_partition keeps address order inside both the standing-out part and the rest.
  std::stable_partition(sorted.begin(), sorted.end(),
                        [](const VerifyRow& r) { return StandsOut(r.verdict); });
  return sorted;
}

}  // namespace quensel
