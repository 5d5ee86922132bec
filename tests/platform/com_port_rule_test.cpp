/*
 * Checks the mapping between COM numbers and /dev/ttyACM nodes both ways: COM n names ttyACM n-1,
 * numbers below 1 name no node, and every named path maps back to its number. Only canonical node
 * names map back, and the serial opener refuses numbers that name no port as absent.
 */
#include "platform/linux/com_port_rule.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/linux/termios_serial_port.h"

namespace quensel::linux_platform {
namespace {

TEST(ComPortRule, NumbersNameAcmNodes) {
  const struct {
    int com;
    std::optional<std::string> path;
  } cases[] = {
      {1, "/dev/ttyACM0"},     {2, "/dev/ttyACM1"},
      {12, "/dev/ttyACM11"},   {INT_MAX, "/dev/ttyACM2147483646"},
      {0, std::nullopt},       {-1, std::nullopt},
      {INT_MIN, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DevicePathForComNumber(c.com), c.path) << "COM" << c.com;
    if (c.path) {
      EXPECT_EQ(ComNumberForDevicePath(*c.path), c.com) << *c.path;
    }
  }
}

TEST(ComPortRule, OnlyCanonicalAcmNodesHaveNumbers) {
  for (const char* path :
       {"/dev/ttyACM", "/dev/ttyACM01", "/dev/ttyACM-1", "/dev/ttyACM+1", "/dev/ttyACM1x",
        "/dev/ttyACM 1", "/dev/ttyACM2147483647", "/dev/ttyACM99999999999", "/dev/ttyUSB0",
        "/dev/ttyS0", "ttyACM0", "/dev/pts/3", ""}) {
    // ttyACM2147483647 would be COM 2147483648, one past INT_MAX, so it has no number either.
    EXPECT_EQ(ComNumberForDevicePath(path), std::nullopt) << path;
  }
}

TEST(ComPortRule, OpenerRefusesNumbersThatNameNoPort) {
  TermiosSerialPortOpener opener;
  for (const int number : {0, -5}) {
    const OpenedPort port = opener.Open(number);
    ASSERT_FALSE(port) << number;
    EXPECT_EQ(port.failure().kind, FailureKind::kAbsent) << number;
  }
}

}  // namespace
}  // namespace quensel::linux_platform
