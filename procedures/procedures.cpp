// The operator procedures: diagnosis, backup, post-replacement check and model write,
// and the home position adjustment sequence.
#include "procedures/procedures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "data/register_map.h"
#include "procedures/messages.h"

namespace quensel {

namespace {

void Tell(OperatorMessages& op, std::string_view text, Icon icon) {
  op.Show(Message{std::string(text), Buttons::kOk, icon});
}

// The saved parameters: BASE_PARAMETER, then MOT_PARAMETER, in the order of the save.
struct Parameter {
  const regs::ParameterGroup* group;
  int index;
  std::uint16_t Address() const { return group->Address(index); }
};
constexpr int kParameterCount = regs::kBaseParameter.count + regs::kMotParameter.count;
using ParameterValues = std::array<std::uint32_t, kParameterCount>;

constexpr std::array<Parameter, kParameterCount> MakeParameters() {
  std::array<Parameter, kParameterCount> all{};
  int n = 0;
  for (const regs::ParameterGroup* group : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < group->count; ++i) all[static_cast<std::size_t>(n++)] = {group, i};
  }
  return all;
}
constexpr std::array<Parameter, kParameterCount> kParameters = MakeParameters();

// The registers of the three model blocks: what a backup reads and saves.
constexpr std::size_t kModelWordCount = [] {
  std::size_t n = 0;
  for (const regs::ModelBlock& block : regs::kModelBlocks)
    n += static_cast<std::size_t>(block.Count());
  return n;
}();

// Reads every parameter from the controller, counting each read as the save's step.
bool ReadParameters(ControllerLink& link, ParameterValues& values, Progress& progress) {
  for (std::size_t n = 0; n < kParameters.size(); ++n) {
    if (!link.ReadValue(kParameters[n].Address(), values[n])) return false;
    progress.Step();
  }
  return true;
}

// Whether an interrupted run can have left `value` in this parameter: what the override
// writes there, with the gains of that run unknown but within their range.
bool MayBeOverride(const Parameter& p, std::uint32_t value) {
  const auto v = static_cast<std::int32_t>(value);
  if (p.group == &regs::kBaseParameter) {
    return v == regs::kBaseOverride[static_cast<std::size_t>(p.index)];
  }
  if (p.index < 2) return v >= kGainMin && v <= kGainMax;
  return v == regs::MotOverride(p.index, 0, 0);
}

enum class SavedState { kKeep, kReplace, kIncomplete };

// What to do with the parameters saved in the file, given the controller's values (see
// AdjustHomePosition). Values that are neither saved nor override values mean another
// controller, or one changed since: its own values are saved afresh, never replaced by
// values from a file that did not come from it.
SavedState JudgeSavedParameters(DataFileAt& file, const ParameterValues& values) {
  if (!file.ParametersOverridden()) return SavedState::kReplace;
  bool complete = true;
  for (std::size_t n = 0; n < kParameters.size(); ++n) {
    const Parameter& p = kParameters[n];
    const std::optional<std::string> saved = file.Read(p.group->section, p.Address());
    if (!saved) complete = false;
    const bool isSaved =
        saved && static_cast<std::uint32_t>(DataFile::Convert(*saved)) == values[n];
    if (!isSaved && !MayBeOverride(p, values[n])) return SavedState::kReplace;
  }
  // The controller may hold override values where the saved one is gone: saving now would
  // put override values in the file as if they were the actuator's own.
  return complete ? SavedState::kKeep : SavedState::kIncomplete;
}

// Writes the values read into the file. A value the file did not take would later be
// restored stale, so it stops the run before anything is overridden.
bool SaveParameters(DataFileAt& file, const ParameterValues& values, OperatorMessages& op) {
  for (std::size_t n = 0; n < kParameters.size(); ++n) {
    const Parameter& p = kParameters[n];
    if (!file.Write(p.group->section, p.Address(), values[n], DataFile::Width::kLong)) {
      Tell(op, text::kFileCannotBeWritten, Icon::kError);
      return false;
    }
  }
  return true;
}

bool RestoreGroup(ControllerLink& link, DataFileAt& file, const regs::ParameterGroup& group,
                  OperatorMessages& op, Progress& progress) {
  for (int i = 0; i < group.count; ++i) {
    const std::uint16_t address = group.Address(i);
    const std::optional<std::string> saved = file.Read(group.section, address);
    if (!saved) {
      Tell(op, text::kFileNotFound, Icon::kWarning);
      return false;
    }
    const auto value = static_cast<std::uint32_t>(DataFile::Convert(*saved));
    if (!link.WriteValue(address, value)) return false;
    progress.Step();
  }
  return true;
}

// Set right before the first override; a file that refuses it stops the run there.
bool MarkOverridden(DataFileAt& file, OperatorMessages& op) {
  if (file.SetParametersOverridden(true)) return true;
  Tell(op, text::kFileCannotBeWritten, Icon::kError);
  return false;
}

// One status wait: the bit is tested on the value read before the pause, the deadline
// after it, so a read that shows the bit counts only if the pause did not pass the
// deadline.
// A failed read has told the log already; a wait that runs out says so itself.
bool AwaitStatusBit(ControllerLink& link, std::uint16_t bit, std::uint64_t deadline,
                    Progress* countReads) {
  Clock& clock = link.clock();
  const std::uint64_t start = clock.NowMs();
  for (;;) {
    std::uint16_t status = 0;
    if (!link.ReadRegister(regs::kStatusWord, status)) return false;
    if (countReads) countReads->Step();
    clock.SleepMs(kStatusPauseMs);
    if (deadline < clock.NowMs()) {
      link.log().Line("Waiting for status bit " + std::to_string(std::countr_zero(bit)) +
                      " on COM" + std::to_string(link.openPortNumber()) + " gave up after " +
                      std::to_string(deadline - start) + " ms");
      return false;
    }
    if (status & bit) return true;
  }
}

}  // namespace

bool RestorableOverride(DataFileAt& file) {
  if (!file.ParametersOverridden()) return false;
  for (const Parameter& p : kParameters) {
    if (!file.Read(p.group->section, p.Address())) return false;
  }
  return true;
}

std::uint64_t MovementTimeoutMs(std::uint16_t travel) {
  // Kept in this exact order of double operations and truncated: where travel / 20 has
  // no exact double the time-out comes out 1 ms short (323 gives 32299), as intended.
  const double seconds = (static_cast<double>(travel) / 20.0) * 2.0;
  return static_cast<std::uint64_t>(seconds * 1000.0);
}

void RunDiagnosis(ControllerLink& link, OperatorMessages& op,
                  const std::function<void(bool replaceable)>& beforeVerdict) {
  if (!link.DiscoverAndOpen()) {
    Tell(op, text::kControllerNotConnected, Icon::kWarning);
    return;
  }
  const Answer answer =
      op.Show(Message{std::string(text::kDiagnosisConfirm), Buttons::kOkCancel, Icon::kWarning});
  if (answer == Answer::kOk) {
    const ModelBlocksCheck check = link.CheckReplaceable();
    if (check == ModelBlocksCheck::kReadFailed) {
      Tell(op, text::kControllerStoppedAnswering, Icon::kError);
    } else {
      const bool replaceable = check == ModelBlocksCheck::kHold;
      if (beforeVerdict) beforeVerdict(replaceable);
      Tell(op, replaceable ? text::kReplaceable : text::kNotReplaceable,
           replaceable ? Icon::kWarning : Icon::kError);
    }
  }
  link.Close();
}

bool RunBackup(ControllerLink& link, DataFileAt& file, OperatorMessages& op, Progress& progress) {
  progress.Begin(kBackupRangeMax);
  switch (link.CheckReplaceable()) {
    case ModelBlocksCheck::kHold:
      break;
    case ModelBlocksCheck::kChecksumFails:
      Tell(op, text::kNotReplaceable, Icon::kError);
      return false;
    case ModelBlocksCheck::kReadFailed:
      Tell(op, text::kControllerStoppedAnswering, Icon::kError);
      return false;
  }
  // All 80 words are read first and the file replaced once, whole, at the end: a backup
  // that stops half-way leaves the file as it was, never a mix of two units or two states.
  std::vector<ModelWord> words;
  words.reserve(kModelWordCount);
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (std::uint32_t address = block.first; address <= block.last; ++address) {
      const auto a = static_cast<std::uint16_t>(address);
      std::uint16_t word = 0;
      if (!link.ReadRegister(a, word)) return false;
      words.push_back({block.section, a, word});
      progress.Step();
    }
  }
  // Nothing is overwritten that is not kept: a backup against the wrong unit can be undone
  // from the history. Kept right before the file is replaced.
  if (!file.KeepBeforeBackup()) {
    Tell(op, text::kHistoryCannotBeKept, Icon::kError);
    return false;
  }
  // A backup the file did not take must not pass for one.
  if (!file.WriteWords(words)) {
    Tell(op, text::kFileCannotBeWritten, Icon::kError);
    return false;
  }
  // "Complete!" promises a copy of this backup in the history as well.
  const BackupOrigin origin{link.controllerIdentity().Describe(),
                            "COM" + std::to_string(link.portNumber())};
  if (!file.KeepCompleteBackup(origin)) {
    Tell(op, text::kBackupCopyCannotBeKept, Icon::kError);
    return false;
  }
  return true;
}

bool CheckReplacedUnit(ControllerLink& link, DataFileAt& file, OperatorMessages& op) {
  const bool ok = [&] {
    if (!link.DiscoverAndOpen()) {
      Tell(op, text::kControllerNotConnected, Icon::kWarning);
      return false;
    }
    if (regs::MeansNoMotorUnit(link.ReadConditionCode())) {
      Tell(op, text::kNoMotorUnit, Icon::kWarning);
      return false;
    }
    for (const std::uint16_t address : regs::kPreChecked) {
      std::uint16_t word = 0;
      if (!link.ReadRegister(address, word)) return false;
      const std::optional<std::string> saved = file.Read(regs::kAct1.section, address);
      if (!saved) {
        Tell(op, text::kFileNotFoundStopping, Icon::kError);
        return false;
      }
      if (address == regs::kMaintenancePart) {
        if (word != 1) {
          Tell(op, text::kNotMaintenancePart, Icon::kError);
          return false;
        }
      } else if (word != DataFile::ConvertWord(*saved)) {
        Tell(op, text::kModelMismatch, Icon::kError);
        return false;
      }
    }
    return true;
  }();
  link.Close();
  return ok;
}

bool ConfirmReplacement(ControllerLink& link, DataFileAt& file, OperatorMessages& op) {
  const Answer answer = op.Show(Message{std::string(text::kReplacedQuestion), Buttons::kYesNo,
                                        Icon::kNone, Confirms::kControllerWrite});
  if (answer != Answer::kYes) return false;
  return CheckReplacedUnit(link, file, op);
}

bool RunPostReplacement(ControllerLink& link, DataFileAt& file, OperatorMessages& op,
                        Progress& progress) {
  progress.Begin(kPostReplacementRangeMax);
  if (!file.ModelBlocksHold()) {
    Tell(op, text::kFileNotFound, Icon::kWarning);
    return false;
  }

  // The blocks were validated just now; a key that went missing since reads as 0.
  auto fileWord = [&](std::string_view section, std::uint16_t address) {
    return DataFile::ConvertWord(file.Read(section, address).value_or(std::string()));
  };
  auto write = [&](std::uint16_t address, std::uint16_t word) {
    if (!link.WriteRegister(address, word)) return false;
    progress.Step();
    return true;
  };

  for (std::uint16_t a = regs::kAct1.first; a < regs::kAct1.last; ++a) {
    if (std::ranges::find(regs::kPreChecked, a) != regs::kPreChecked.end()) continue;
    if (!write(a, fileWord(regs::kAct1.section, a))) return false;
  }

  std::uint16_t travel = 0;
  for (std::uint16_t a = regs::kAct2.first; a < regs::kAct2.last; ++a) {
    if (a == regs::kKeptByNewUnit) continue;
    const bool zero = a == regs::kAlwaysZero[0] || a == regs::kAlwaysZero[1];
    const std::uint16_t word = zero ? 0 : fileWord(regs::kAct2.section, a);
    if (a == regs::kTravelValue) travel = word;
    if (!write(a, word)) return false;
  }

  for (std::uint16_t a = regs::kMot.first; a < regs::kMot.last; ++a) {
    if (!write(a, fileWord(regs::kMot.section, a))) return false;
  }

  HomeAdjustmentSettings settings;
  settings.travel = travel;
  return AdjustHomePosition(link, file, settings, op, progress);
}

bool RunHomeAdjustment(ControllerLink& link, DataFileAt& file, OperatorMessages& op,
                       Progress& progress, Gains gains) {
  progress.Begin(kHomeAdjustmentRangeMax);
  std::uint16_t travel = 0;
  if (!link.ReadRegister(regs::kTravelValue, travel)) return false;
  for (const std::uint16_t a : regs::kAlwaysZero) {
    if (!link.WriteRegister(a, 0)) return false;
    progress.Step();
  }
  HomeAdjustmentSettings settings;
  settings.travel = travel;
  settings.gains = gains;
  settings.countHomeMovement = true;
  return AdjustHomePosition(link, file, settings, op, progress);
}

bool AdjustHomePosition(ControllerLink& link, DataFileAt& file,
                        const HomeAdjustmentSettings& settings, OperatorMessages& op,
                        Progress& progress) {
  Clock& clock = link.clock();

  ParameterValues values{};
  if (!ReadParameters(link, values, progress)) return false;
  switch (JudgeSavedParameters(file, values)) {
    case SavedState::kKeep:
      break;
    case SavedState::kIncomplete:
      Tell(op, text::kFileNotFound, Icon::kWarning);
      return false;
    case SavedState::kReplace:
      if (!SaveParameters(file, values, op)) return false;
      break;
  }
  if (!MarkOverridden(file, op)) return false;

  for (int i = 0; i < regs::kMotParameter.count; ++i) {
    const std::int32_t value = regs::MotOverride(i, settings.gains.g1, settings.gains.g2);
    if (!link.WriteValue(regs::kMotParameter.Address(i), static_cast<std::uint32_t>(value))) {
      return false;
    }
    progress.Step();
  }
  for (int i = 0; i < regs::kBaseParameter.count; ++i) {
    const std::int32_t value = regs::kBaseOverride[static_cast<std::size_t>(i)];
    if (!link.WriteValue(regs::kBaseParameter.Address(i), static_cast<std::uint32_t>(value))) {
      return false;
    }
    progress.Step();
  }

  if (!link.PrepareRestart()) return false;
  if (!link.RestartController()) return false;

  op.Show(
      Message{std::string(text::kHomeWarning), Buttons::kOk, Icon::kWarning, Confirms::kMovement});

  if (!link.WriteRegister(regs::kControlWord, regs::kHomeCommand1)) return false;
  if (!AwaitStatusBit(link, regs::kHomeStep1Done, clock.NowMs() + kFirstWaitMs, &progress)) {
    return false;
  }

  if (!link.WriteRegister(regs::kControlWord, regs::kHomeCommand2)) return false;
  if (settings.countHomeMovement) progress.Step();
  const std::uint64_t movementDeadline = clock.NowMs() + MovementTimeoutMs(settings.travel);
  if (!AwaitStatusBit(link, regs::kHomeStep2Done, movementDeadline, nullptr)) return false;
  if (settings.countHomeMovement) progress.Step();

  if (!link.WriteRegister(regs::kControlWord, regs::kClosingCommand)) return false;

  if (!RestoreGroup(link, file, regs::kBaseParameter, op, progress)) return false;
  if (!RestoreGroup(link, file, regs::kMotParameter, op, progress)) return false;
  // Every saved value is back in the controller: the record can go. One that cannot be
  // cleared leaves nothing undone in the controller, so it is restarted all the same; a
  // later run finds the saved values in the controller, where keeping them and saving
  // them afresh come to the same.
  const bool cleared = file.SetParametersOverridden(false);
  const bool restarted = link.RestartController();
  if (!cleared) {
    Tell(op, text::kFileCannotBeWritten, Icon::kError);
    return false;
  }
  return restarted;
}

}  // namespace quensel
