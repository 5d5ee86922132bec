#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quensel {

// One thing seen at a controller's port, as the traffic log takes it.
struct TrafficEvent {
  enum class Kind {
    kRequest,  // a request line as sent, without CR LF
    kReply,    // a reply line as received (an exception reply too), without CR LF
    kEvent,    // an open, a close, a restart: a line of its own
    kFault,    // what became of the request waiting for its reply, or a line of its own
  };
  std::uint64_t timeMs;
  Kind kind;
  std::string text;
};

// "read  0x0720 condition code", "write 0x0500 control word = 0x8000"; the raw line for
// anything that is not a read or write request of station 1.
std::string DescribeRequest(std::string_view requestLine);
// "0x3201", "0xFFFFFFFB (-5)", "ok", "exception 02 (illegal data address)".
std::string DescribeReply(std::string_view replyLine);

// The traffic log's lines: one readable line per transaction, with the time since start,
// the request decoded and its outcome. Other events (an open, a restart, a fault) get a
// line of their own.
class TrafficFormat {
 public:
  explicit TrafficFormat(std::uint64_t startMs) : startMs_(startMs) {}

  // New events, oldest first; gives the lines that are complete.
  std::vector<std::string> Feed(const std::vector<TrafficEvent>& events);
  // A request that has waited clearly longer than the link's 1000 ms budget (1500 ms), as
  // unanswered.
  std::vector<std::string> Expire(std::uint64_t nowMs);
  // A request still waiting for its reply, as unanswered (at the end of a run).
  std::vector<std::string> Flush();

 private:
  std::string Stamp(std::uint64_t timeMs) const;

  std::uint64_t startMs_;
  std::optional<TrafficEvent> pending_;
};

}  // namespace quensel
