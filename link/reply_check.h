#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quensel::modbus_ascii {

// What a reply line is worth as the answer to the request that was sent.
enum class ReplyKind {
  kMalformed,  // not an answer to this request: none of its bytes may be used
  kAnswer,     // the request was carried out
  kException,  // the controller refused the request (function code with bit 7 set)
};

struct CheckedReply {
  ReplyKind kind = ReplyKind::kMalformed;
  // A read's register data as the line carries it, two bytes a register, most significant
  // first; empty for anything else.
  std::vector<std::uint8_t> data;
  // The controller's exception code, for an exception reply.
  std::uint8_t exceptionCode = 0;
  // Why a malformed line is not the answer, for the diagnostic log ("the reply's LRC is
  // wrong"); empty otherwise.
  std::string reason;
};

// Judges `line`, the text the controller sent before CR LF (NULs and all), against
// `request`, the request bytes that were sent. An answer is ":" and upper-case hex pairs
// only: station 1, the request's function code, then for a read the byte count equal to
// twice the quantity asked and exactly that many data bytes, for a write the echoed address
// and quantity; and a correct LRC. An exception reply is station 1, the function code with
// bit 7 set, one exception code and a correct LRC. Anything else is malformed, as is every
// reply to a request other than a read or write of station 1.
CheckedReply CheckReply(std::span<const std::uint8_t> request, std::string_view line);

}  // namespace quensel::modbus_ascii
