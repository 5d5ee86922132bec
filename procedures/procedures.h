#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "data/data_file.h"
#include "link/controller_link.h"
#include "procedures/operator.h"

// The four operator procedures as sequences of link operations and data-file accesses.
// None of them knows about windows: they reach the operator through OperatorMessages and
// report progress through Progress. Time (pauses, deadlines) comes from the link's clock;
// the data file is the run's, as its session names it.
namespace quensel {

// The dialog's progress counter, and the request that sets its bar's range. The counter
// is written by the worker alone and read by the dialog's timer; reads and writes are
// indivisible and need no ordering.
class Progress {
 public:
  using RangeRequest = std::function<void(std::int32_t low, std::int32_t high)>;

  explicit Progress(RangeRequest setRange = {}) : setRange_(std::move(setRange)) {}

  // At a routine's start: the bar's range becomes 0..high and the counter 0.
  void Begin(std::int32_t high) {
    if (setRange_) setRange_(0, high);
    counter_.store(0, std::memory_order_relaxed);
  }
  void Step() { counter_.fetch_add(1, std::memory_order_relaxed); }
  void Reset() { counter_.store(0, std::memory_order_relaxed); }
  std::int32_t Value() const { return counter_.load(std::memory_order_relaxed); }

 private:
  RangeRequest setRange_;
  std::atomic<std::int32_t> counter_{0};
};

// The G1 and G2 gains of the home position adjustment, each 0..15.
struct Gains {
  std::int32_t g1 = 0;
  std::int32_t g2 = 0;
  bool operator==(const Gains&) const = default;
};
inline constexpr std::int32_t kGainMin = 0;
inline constexpr std::int32_t kGainMax = 15;

// What differs between the two settings of the home position adjustment sequence.
struct HomeAdjustmentSettings {
  std::uint16_t travel = 0;  // register 0x2810; sets the movement time-out
  Gains gains;
  // Only the home position adjustment procedure counts home command 2 and the end of
  // the second status wait.
  bool countHomeMovement = false;
};

// Progress ranges and end positions of the three worker routines. A range is not the count
// of steps a run takes: the backup counts only its 80 saved keys in a range of 112; the
// other two count a number of steps that depends on how many status reads the first wait
// takes (post-replacement 177 plus that number, home position adjustment 109 plus it), and
// their ranges are sized for a first wait of four reads. Every end position lies at or
// past its range's top, so the bar shows full at the end of any run, successful or not.
inline constexpr std::int32_t kBackupRangeMax = 112;
inline constexpr std::int32_t kBackupEndPosition = 112;
inline constexpr std::int32_t kPostReplacementRangeMax = 181;
inline constexpr std::int32_t kPostReplacementEndPosition = 182;
inline constexpr std::int32_t kHomeAdjustmentRangeMax = 113;
inline constexpr std::int32_t kHomeAdjustmentEndPosition = 152;

// Timing of the home movement.
inline constexpr std::uint64_t kStatusPauseMs = 1000;
inline constexpr std::uint64_t kFirstWaitMs = 5000;
// ((travel / 20) * 2) * 1000 in double, truncated: 323 gives 32299, 65535 gives 6553500.
std::uint64_t MovementTimeoutMs(std::uint16_t travel);

// Diagnosis, on the user-interface thread: opens the link, asks, checks, tells, closes.
// `beforeVerdict`, when given, learns the verdict (replaceable or not) before the operator
// is told it; a controller that stops answering during the check gives no verdict.
void RunDiagnosis(ControllerLink& link, OperatorMessages& op,
                  const std::function<void(bool replaceable)>& beforeVerdict = {});

// Pre-replacement backup, on the worker thread; the link is open. Does not close it.
bool RunBackup(ControllerLink& link, DataFileAt& file, OperatorMessages& op, Progress& progress);

// Post-replacement pre-check, on the user-interface thread; opens and closes the link.
bool CheckReplacedUnit(ControllerLink& link, DataFileAt& file, OperatorMessages& op);

// The Post-replacement button: the Yes/No question, then the pre-check. True when the
// post-replacement dialog is to open.
bool ConfirmReplacement(ControllerLink& link, DataFileAt& file, OperatorMessages& op);

// Post-replacement model write and home position adjustment, on the worker thread; the
// link is open. The link may be open or closed on return.
bool RunPostReplacement(ControllerLink& link, DataFileAt& file, OperatorMessages& op,
                        Progress& progress);

// The home position adjustment sequence, shared by both settings.
//
// While the controller may hold override values, the data file says so
// (DataFileAt::ParametersOverridden): set right before the first override, cleared once every
// saved parameter has been written back. The record alone is not trusted, since the file
// stays in a working directory that may serve another actuator next. Every run first reads
// all 35 parameters, as the save does; it keeps the file's saved values (and restores them
// at its end) only when the record is set and each value read is either its saved value or
// what the override writes there (BASE_PARAMETER 0, 20, 0, 0; MOT_PARAMETER 0, the two gains
// anything in 0..15): the controller as a run stopped anywhere between its first override
// and its last restore leaves it. Otherwise it saves the values read. A controller that
// looks interrupted while saved values are missing from the file stops the run with "not
// found": saving then would store override values as the actuator's own.
bool AdjustHomePosition(ControllerLink& link, DataFileAt& file,
                        const HomeAdjustmentSettings& settings, OperatorMessages& op,
                        Progress& progress);

// Whether the data file records override values left in the controller and still holds
// every saved parameter, so that a home position adjustment with this file puts them back.
bool RestorableOverride(DataFileAt& file);

// The home position adjustment procedure, on the worker thread; the link is open. The
// link may be open or closed on return.
bool RunHomeAdjustment(ControllerLink& link, DataFileAt& file, OperatorMessages& op,
                       Progress& progress, Gains gains);

}  // namespace quensel
