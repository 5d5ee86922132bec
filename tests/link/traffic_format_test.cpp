// The traffic log's lines, from the lines on the wire and the events around them.
#include "link/traffic_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quensel {
namespace {

using Kind = TrafficEvent::Kind;

// Request lines as the link puts them on the wire (LRC included), decoded.
TEST(TrafficFormat, RequestsDecoded) {
  const struct {
    const char* line;
    std::string text;
  } cases[] = {
      {":010307200001D4", "read  0x0720 condition code"},
      {":010328020001D1", "read  0x2802 model identity (ACT1 word 2)"},
      {":0103280E0001C5", "read  0x280E maintenance part"},
      {":0103500E00029C", "read  0x500E BASE_PARAMETER 0 (2 registers)"},
      {":01032800000ABA", "read  0x2800 ACT1 word 0 (10 registers)"},
      {":01030000000000FC", "read  0x0000 (0 registers)"},
      {":01100500000102800065", "write 0x0500 control word = 0x8000"},
      {":0110500E000204FFFFFFFBD8", "write 0x500E BASE_PARAMETER 0 = 0xFFFFFFFB"},
      // Data that does not fit its count, or more than a long: only the registers.
      {":011005000001020084", "write 0x0500 control word (1 registers)"},
      {":011028000003060001000200030E", "write 0x2800 ACT1 word 0 (3 registers)"},
      {":0106050080007A", "function 0x06 at 0x0500"},
      // Lower-case hex is read too: the log shows what went, whatever the link made of it.
      {":010307200001d4", "read  0x0720 condition code"},
      // Another station, too short, not hex, no colon, odd digits: the line as it was.
      {":020307200001D3", ":020307200001D3"},
      {":01030720", ":01030720"},
      {":010307200G01D4", ":010307200G01D4"},
      {"010307200001D4", "010307200001D4"},
      {":010307200001D", ":010307200001D"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeRequest(c.line), c.text) << c.line;
}

// Reply lines as the controller sends them, decoded.
TEST(TrafficFormat, RepliesDecoded) {
  const struct {
    const char* line;
    std::string text;
  } cases[] = {
      {":0103023201C7", "0x3201"},
      {":01030400000014E4", "0x00000014 (20)"},
      {":010304FFFFFFFBFE", "0xFFFFFFFB (-5)"},
      {":011005000001E9", "ok"},
      {":01830274", "exception 02 (illegal data address)"},
      {":01830179", "exception 01 (illegal function)"},
      {":01900364", "exception 03 (illegal data value)"},
      {":01900464", "exception 04 (device failure)"},
      {":01900962", "exception 09 (unknown)"},
      {":0103023201c7", "0x3201"},
      // A count the data does not fill, a count of neither one nor two registers, another
      // function, too short, not hex: the line as it was.
      {":01030432", ":01030432"},
      {":010306000100020003F0", ":010306000100020003F0"},
      {":0106050080007A", ":0106050080007A"},
      {":0103", ":0103"},
      {":01G3023201C7", ":01G3023201C7"},
      {">", ">"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeReply(c.line), c.text) << c.line;
}

// How a transaction, an unanswered request and the events between them become lines.
TEST(TrafficFormat, OneLinePerTransactionAndEventsOfTheirOwn) {
  TrafficFormat format(10'000);
  EXPECT_EQ(format.Feed({
                {10'000, Kind::kEvent, "open COM3"},
                {10'012, Kind::kRequest, ":010307200001D4"},
                {10'020, Kind::kReply, ":0103023201C7"},
                // Unanswered, then the next request: "no reply" at once.
                {11'000, Kind::kRequest, ":010307020001F2"},
                {12'500, Kind::kRequest, ":01100500000102800065"},
                // An event the request caused comes before its reply: the request waits.
                {12'501, Kind::kEvent, "restart"},
                {12'600, Kind::kReply, ":011005000001EA"},
                // A reply with no request before it.
                {13'000, Kind::kReply, ":01830274"},
                // A fault ends the waiting request, or stands alone.
                {14'000, Kind::kRequest, ":010307200001D4"},
                {14'100, Kind::kFault, "silent from here on"},
                {15'000, Kind::kFault, "line closed"},
                {3'723'456, Kind::kRequest, ":010307200001D4"},
            }),
            (std::vector<std::string>{
                "       0.000  open COM3",
                "       0.012  read  0x0720 condition code  -> 0x3201",
                "       1.000  read  0x0702 status word  -> no reply",
                "       2.501  restart",
                "       2.500  write 0x0500 control word = 0x8000  -> ok",
                "       3.000  reply exception 02 (illegal data address)",
                "       4.000  read  0x0720 condition code  -> silent from here on",
                "       5.000  fault: line closed",
            }));
  // The last request is still waiting: it is told only when flushed, with its own time.
  EXPECT_EQ(format.Flush(),
            (std::vector<std::string>{"    3713.456  read  0x0720 condition code  -> no reply"}));
  EXPECT_TRUE(format.Flush().empty());
  // Anything stamped before the start counts from the start.
  EXPECT_EQ(format.Feed({{9'000, Kind::kEvent, "close COM3"}}),
            (std::vector<std::string>{"       0.000  close COM3"}));
}

TEST(TrafficFormat, AWaitingRequestExpiresOnlyWellPastTheLinksBudget) {
  TrafficFormat format(0);
  EXPECT_TRUE(format.Feed({{2'000, Kind::kRequest, ":010307200001D4"}}).empty());
  EXPECT_TRUE(format.Expire(3'500).empty());
  EXPECT_EQ(format.Expire(3'501),
            (std::vector<std::string>{"       2.000  read  0x0720 condition code  -> no reply"}));
  EXPECT_TRUE(format.Expire(9'000).empty());
  EXPECT_EQ(format.Feed({{9'000, Kind::kReply, ":0103023201C7"}}),
            (std::vector<std::string>{"       9.000  reply 0x3201"}));
}

}  // namespace
}  // namespace quensel
