#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// How the controller shows up on USB.
namespace quensel::protocol {

inline constexpr std::uint16_t kUsbVendorId = 0x1D7A;
inline constexpr std::uint16_t kUsbProductId = 0x3100;

namespace usb_detail {

// An id as four hex digits, written at `at`.
template <std::size_t N>
constexpr void PutHexId(std::array<char, N>& text, std::size_t at, std::uint16_t id, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (std::size_t i = 0; i < 4; ++i) text[at + i] = digits[(id >> (12 - 4 * i)) & 0xF];
}

constexpr std::array<char, 4> HexId(std::uint16_t id, bool upper) {
  std::array<char, 4> text{};
  PutHexId(text, 0, id, upper);
  return text;
}

constexpr std::array<char, 21> HardwareIdPrefix() {
  constexpr std::string_view kPattern = "USB\\VID_....&PID_....";
  std::array<char, 21> text{};
  for (std::size_t i = 0; i < kPattern.size(); ++i) text[i] = kPattern[i];
  PutHexId(text, 8, kUsbVendorId, true);
  PutHexId(text, 17, kUsbProductId, true);
  return text;
}

inline constexpr std::array<char, 21> kHardwareIdPrefix = HardwareIdPrefix();
inline constexpr std::array<char, 4> kSysfsVendor = HexId(kUsbVendorId, false);
inline constexpr std::array<char, 4> kSysfsProduct = HexId(kUsbProductId, false);

}  // namespace usb_detail

// What every hardware id of the controller starts with, as Windows lists the device:
// "USB\VID_1D7A&PID_3100".
inline constexpr std::string_view kHardwareIdPrefix{usb_detail::kHardwareIdPrefix.data(),
                                                    usb_detail::kHardwareIdPrefix.size()};
// The ids as sysfs spells them in idVendor and idProduct: "1d7a", "3100".
inline constexpr std::string_view kSysfsVendorId{usb_detail::kSysfsVendor.data(),
                                                 usb_detail::kSysfsVendor.size()};
inline constexpr std::string_view kSysfsProductId{usb_detail::kSysfsProduct.data(),
                                                  usb_detail::kSysfsProduct.size()};

}  // namespace quensel::protocol
