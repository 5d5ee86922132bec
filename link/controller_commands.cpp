// ControllerLink: the controller commands and checks shared by start-up and the procedures.
#include "data/register_map.h"
#include "link/controller_link.h"

namespace quensel {

namespace {
constexpr std::uint64_t kWaitAfterCloseMs = 1000;
constexpr std::uint64_t kRediscoveryWindowMs = 10000;
constexpr std::uint64_t kWaitBeforeReopenMs = 10000;
constexpr std::uint64_t kReopenWindowMs = 10000;
}  // namespace

std::uint16_t ControllerLink::ReadConditionCode() {
  std::uint16_t code = 0;
  // 0xFFFF stands for a failed read, so a controller that reports 0xFFFF itself looks the same to
  // the caller.
  return ReadRegister(regs::kConditionCode, code) ? code : 0xFFFF;
}

void ControllerLink::PulseControlBit13() {
  std::uint16_t status = 0;
  // Nothing is written unless status bit 13 is set; a failed read counts as not set.
  if (!ReadRegister(regs::kStatusWord, status) || (status & regs::kBit13) == 0) return;
  std::uint16_t control = 0;
  if (!ReadRegister(regs::kControlWord, control)) return;
  // Bit 13 is set and then cleared, with the other control bits kept as they were read; if setting
  // it fails, no clear is sent.
  if (!WriteRegister(regs::kControlWord, control | regs::kBit13)) return;
  WriteRegister(regs::kControlWord, control & static_cast<std::uint16_t>(~regs::kBit13));
}

bool ControllerLink::PrepareRestart() {
  // The control word goes into restart mode first; when that write fails, the second one is not
  // sent.
  if (!WriteRegister(regs::kControlWord, regs::kControlRestartMode)) return false;
  return WriteRegister(regs::kPrepareRestart, regs::kPrepareRestartValue);
}

bool ControllerLink::RestartController() {
  if (!WriteRegister(regs::kControlWord, regs::kControlRestartMode)) return false;
  if (!WriteRegister(regs::kRestartCommand, regs::kRestartCommandValue)) return false;
  // The port is closed after the restart command and the controller gets a pause before discovery
  // starts.
  Close();
  clock_.SleepMs(kWaitAfterCloseMs);

  // Both loops retry at once, without a pause, until their window has passed.
  const DeviceIdentity restarted = identity_;
  // The identity found before the restart is what both the rediscovery and the reopen require.
  if (!RetryWithin(kRediscoveryWindowMs, [&] { return DiscoverController(&restarted); })) {
    log_.Line("Restarting the controller failed: it was not found again within " +
              std::to_string(kRediscoveryWindowMs) + " ms; last: " + lastFailure_);
    return false;
  }
  clock_.SleepMs(kWaitBeforeReopenMs);
  // Another unit may have taken the port during the wait: only the restarted one is kept.
  return OpenWithin(portNumber_, kReopenWindowMs,
                    [&] { return OpenController(portNumber_, restarted); });
}

ModelBlocksCheck ControllerLink::CheckReplaceable() {
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    regs::BlockChecksum sum;
    // The range is inclusive. The words before block.last are summed, and the word at block.last
    // is checked against that sum, e.g. 0x10 to 0x12 are added and 0x13 is checked.
    for (std::uint16_t address = block.first; address <= block.last; ++address) {
      std::uint16_t word = 0;
      // The first failed read ends the whole check.
      if (!ReadRegister(address, word)) return ModelBlocksCheck::kReadFailed;
      if (address == block.last) {
        if (!sum.Holds(word)) return ModelBlocksCheck::kChecksumFails;
      } else {
        sum.Add(word);
      }
    }
  }
  return ModelBlocksCheck::kHold;
}

}  // namespace quensel
