#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/traffic_format.h"
#include "sim/simulated_controller.h"

namespace quensel::simtool {

// The simulated controller's traffic in the traffic log's lines, as Quensel's --log writes
// them: the controller's entries handed to the same format.
class TrafficPrinter {
 public:
  explicit TrafficPrinter(std::uint64_t startMs) : format_(startMs) {}

  // New log entries, oldest first; gives the lines that are complete.
  std::vector<std::string> Feed(const std::vector<sim::TrafficEntry>& entries);
  // A request that has waited clearly longer than the tool's budget, as unanswered.
  std::vector<std::string> Expire(std::uint64_t nowMs) { return format_.Expire(nowMs); }
  // A request still waiting for its reply, as unanswered (at the end of a run).
  std::vector<std::string> Flush() { return format_.Flush(); }

 private:
  TrafficFormat format_;
};

}  // namespace quensel::simtool
