#pragma once

#include <cstdint>

// The Modbus codes spoken at the controller's console.
namespace quensel::protocol {

inline constexpr std::uint8_t kStation = 0x01;
inline constexpr std::uint8_t kFunctionReadHolding = 0x03;
inline constexpr std::uint8_t kFunctionWriteMultiple = 0x10;

// A refusal echoes the function code with this bit set, then gives one of the codes below.
inline constexpr std::uint8_t kExceptionBit = 0x80;
inline constexpr std::uint8_t kExceptionIllegalFunction = 0x01;
inline constexpr std::uint8_t kExceptionIllegalAddress = 0x02;
inline constexpr std::uint8_t kExceptionIllegalValue = 0x03;
inline constexpr std::uint8_t kExceptionDeviceFailure = 0x04;

}  // namespace quensel::protocol
