// The simulator's own Modbus ASCII codec, which both the controller and quensel-sim's
// traffic log read lines with.
#include "sim/modbus_ascii.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace quensel::sim::modbus_ascii {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SimModbusAscii, LinesDecodeInEitherCaseAndOnlyWhole) {
  const struct {
    std::string_view line;
    std::optional<Bytes> bytes;
  } cases[] = {
      {":01", Bytes{0x01}},
      {":0a0B", Bytes{0x0A, 0x0B}},
      {":010307200001D5", Bytes{0x01, 0x03, 0x07, 0x20, 0x00, 0x01, 0xD5}},  // LRC not checked
      {":", std::nullopt},
      {":0", std::nullopt},
      {":010", std::nullopt},  // half a pair
      {"0103", std::nullopt},  // no colon
      {":0G", std::nullopt},
      {": 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeLine(c.line), c.bytes) << c.line;
}

TEST(SimModbusAscii, RequestLinesNeedTheirLrc) {
  const struct {
    std::string_view line;
    std::optional<Bytes> frame;
  } cases[] = {
      {":010307200001D4", Bytes{0x01, 0x03, 0x07, 0x20, 0x00, 0x01}},
      {":010307200001d4", Bytes{0x01, 0x03, 0x07, 0x20, 0x00, 0x01}},
      {":01FF", Bytes{0x01}},
      {":010307200001D5", std::nullopt},  // LRC one too high
      {":00", std::nullopt},              // a lone byte is its own LRC, yet no frame
      {":0103072000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRequestLine(c.line), c.frame) << c.line;
}

TEST(SimModbusAscii, LinesAreWrittenInUpperCaseWithTheLrcAsGiven) {
  const Bytes request{0x01, 0x03, 0x07, 0x20, 0x00, 0x01};
  EXPECT_EQ(Lrc(request), 0xD4);
  EXPECT_EQ(Lrc(Bytes{}), 0x00);
  EXPECT_EQ(HexLine(Bytes{0x01, 0x83, 0x02, 0x7A}), ":0183027A");
  EXPECT_EQ(HexLine(Bytes{}), ":");
}

}  // namespace
}  // namespace quensel::sim::modbus_ascii
