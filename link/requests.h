/*
 * Builds the request bytes that callers hand to a transaction, as fixed-size arrays whose length
 * matches the kind: 6 bytes for a read, 9 for a one-register write and 11 for a two-register
 * write.
 */
#pragma once

#include <array>
#include <cstdint>

#include "protocol/modbus_codes.h"

namespace quensel {

// Request bytes as every caller hands them to a transaction: station 1, function,
// register address high/low, quantity high/low and, for writes, byte count and data,
// most significant byte first.
using ReadRequestBytes = std::array<std::uint8_t, 6>;
using WriteWordRequestBytes = std::array<std::uint8_t, 9>;
using WriteLongRequestBytes = std::array<std::uint8_t, 11>;

// Splits the address and quantity into high and low bytes: ReadRequest(0x0720, 2) gives station,
// function, 07, 20, 00, 02.
constexpr ReadRequestBytes ReadRequest(std::uint16_t address, std::uint16_t quantity) {
  return {protocol::kStation,
          protocol::kFunctionReadHolding,
          static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address & 0xFF),
          static_cast<std::uint8_t>(quantity >> 8),
          static_cast<std::uint8_t>(quantity & 0xFF)};
}

constexpr ReadRequestBytes ReadWordRequest(std::uint16_t address) {
  return ReadRequest(address, 1);
}
constexpr ReadRequestBytes ReadLongRequest(std::uint16_t address) {
  return ReadRequest(address, 2);
}

// The quantity of 1 and the byte count of 2 are fixed here; the reply check compares the write
// reply's echoed quantity against them.
constexpr WriteWordRequestBytes WriteWordRequest(std::uint16_t address, std::uint16_t word) {
  return {protocol::kStation,
          protocol::kFunctionWriteMultiple,
          static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address & 0xFF),
          0x00,
          0x01,
          0x02,
          static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word & 0xFF)};
}

// The 32-bit value goes out as two registers, high word first: after quantity 2 and byte count 4,
// 0x12345678 is sent as 12 34 56 78.
constexpr WriteLongRequestBytes WriteLongRequest(std::uint16_t address, std::uint32_t value) {
  return {protocol::kStation,
          protocol::kFunctionWriteMultiple,
          static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address & 0xFF),
          0x00,
          0x02,
          0x04,
          static_cast<std::uint8_t>(value >> 24),
          static_cast<std::uint8_t>((value >> 16) & 0xFF),
          static_cast<std::uint8_t>((value >> 8) & 0xFF),
          static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace quensel
