#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_controller.h"

namespace quensel::simtool {

// "read  0x0720 condition code", "write 0x0500 control word = 0x8000"; the raw line for
// anything that is not a read or write request of station 1.
std::string DescribeRequest(std::string_view requestLine);
// "0x3201", "0xFFFFFFFB (-5)", "ok", "exception 02 (illegal data address)".
std::string DescribeReply(std::string_view replyLine);

// Turns the controller's traffic log into one readable line per transaction: time since
// start, the request decoded, its outcome. Other events (restart, home movement, faults)
// get a line of their own.
class TrafficPrinter {
 public:
  explicit TrafficPrinter(std::uint64_t startMs) : startMs_(startMs) {}

  // New log entries, oldest first; gives the lines that are complete.
  std::vector<std::string> Feed(const std::vector<sim::TrafficEntry>& entries);
  // A request that has waited clearly longer than the tool's 1000 ms budget (1500 ms), as
  // unanswered.
  std::vector<std::string> Expire(std::uint64_t nowMs);
  // A request still waiting for its reply, as unanswered (at the end of a run).
  std::vector<std::string> Flush();

 private:
  std::string Stamp(std::uint64_t timeMs) const;

  std::uint64_t startMs_;
  std::optional<sim::TrafficEntry> pending_;
};

}  // namespace quensel::simtool
