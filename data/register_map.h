#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Every controller register this system uses, in one place.
namespace quensel::regs {

// Control and status registers (16-bit).
inline constexpr std::uint16_t kControlWord = 0x0500;
inline constexpr std::uint16_t kPrepareRestart = 0x051A;
inline constexpr std::uint16_t kRestartCommand = 0x057F;
inline constexpr std::uint16_t kStatusWord = 0x0702;
inline constexpr std::uint16_t kConditionCode = 0x0720;

inline constexpr std::uint16_t kControlRestartMode = 0x8000;  // written before prepare and restart
inline constexpr std::uint16_t kPrepareRestartValue = 0x0001;
inline constexpr std::uint16_t kRestartCommandValue = 9999;
inline constexpr std::uint16_t kHomeCommand1 = 0x8400;
inline constexpr std::uint16_t kHomeCommand2 = 0x8500;
inline constexpr std::uint16_t kClosingCommand = 0x0000;

inline constexpr std::uint16_t kBit13 = 0x2000;          // status: pulse control bit 13 at start-up
inline constexpr std::uint16_t kHomeStep1Done = 0x1000;  // status bit 12, after home command 1
inline constexpr std::uint16_t kHomeStep2Done = 0x0100;  // status bit 8, after home command 2

// (code & mask) == value means that no motor unit is connected.
inline constexpr std::uint16_t kNoMotorUnitMask = 0xFFF0;
inline constexpr std::uint16_t kNoMotorUnitCode = 0x3200;
constexpr bool MeansNoMotorUnit(std::uint16_t conditionCode) {
  return (conditionCode & kNoMotorUnitMask) == kNoMotorUnitCode;
}

// A run of consecutive 16-bit registers whose last one is the checksum of the others.
struct ModelBlock {
  std::string_view section;  // its section in the data file
  std::uint16_t first;
  std::uint16_t last;  // the checksum register
  constexpr int Count() const { return last - first + 1; }
};

inline constexpr ModelBlock kAct1{"ACT1", 0x2800, 0x280F};
inline constexpr ModelBlock kAct2{"ACT2", 0x2810, 0x282F};
inline constexpr ModelBlock kMot{"MOT", 0x2830, 0x284F};
inline constexpr std::array<ModelBlock, 3> kModelBlocks{kAct1, kAct2, kMot};

// Registers of the blocks with a role of their own.
inline constexpr std::array<std::uint16_t, 3> kModelIdentity{0x2802, 0x2803, 0x2805};
inline constexpr std::uint16_t kMaintenancePart = 0x280E;  // reads 1 on a new motor unit
// What the Post-replacement pre-check reads, in its order: the model identity compared with
// the data file, then the maintenance-part mark. The model write leaves all four alone.
inline constexpr std::array<std::uint16_t, 4> kPreChecked{kModelIdentity[0], kModelIdentity[1],
                                                          kModelIdentity[2], kMaintenancePart};
inline constexpr std::uint16_t kTravelValue = 0x2810;
inline constexpr std::array<std::uint16_t, 2> kAlwaysZero{0x2826, 0x2827};
inline constexpr std::uint16_t kKeptByNewUnit = 0x2828;  // backed up, never written

// A group of 32-bit values (two registers each, high word first) that the home position
// adjustment saves, overrides and restores.
struct ParameterGroup {
  std::string_view section;
  std::uint16_t first;
  int count;  // values, at every second address
  constexpr std::uint16_t Address(int i) const { return static_cast<std::uint16_t>(first + 2 * i); }
};

inline constexpr ParameterGroup kBaseParameter{"BASE_PARAMETER", 0x500E, 4};
inline constexpr ParameterGroup kMotParameter{"MOT_PARAMETER", 0x5080, 31};

// Override values. BASE_PARAMETER: 0x500E 0, 0x5010 20, 0x5012 0, 0x5014 0.
// MOT_PARAMETER: 0x5080 the G1 gain, 0x5082 the G2 gain, every other value 0.
inline constexpr std::array<std::int32_t, 4> kBaseOverride{0, 20, 0, 0};
constexpr std::int32_t MotOverride(int index, std::int32_t g1, std::int32_t g2) {
  return index == 0 ? g1 : index == 1 ? g2 : 0;
}

// A 32-bit value: the register at its address holds the high word.
constexpr std::uint32_t ComposeLong(std::uint16_t high, std::uint16_t low) {
  return (static_cast<std::uint32_t>(high) << 16) | low;
}

// The block checksum rule: the 16-bit sum of every word but the last equals the last word,
// and is not 0. Fed one word at a time so that registers and file keys share it.
class BlockChecksum {
 public:
  void Add(std::uint16_t word) { sum_ = static_cast<std::uint16_t>(sum_ + word); }
  bool Holds(std::uint16_t checksumWord) const { return sum_ == checksumWord && sum_ != 0; }
  std::uint16_t sum() const { return sum_; }

 private:
  std::uint16_t sum_ = 0;
};

bool BlockHolds(std::span<const std::uint16_t> words);  // data words then the checksum word

}  // namespace quensel::regs
