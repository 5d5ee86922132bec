#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/procedures/paced_ports.h"

namespace quensel::bench {

// What a procedure's traffic costs without the tool: the same openings and closings of the
// port, the same pauses, and the same exchanges (a bare CR and its prompt, a request and its
// reply, each of the same lengths both ways) over the same runner and paced ports, but with
// nothing between them but the writes and the reads of that many bytes. Its wall time less
// its pauses is the floor that the pseudo-terminal, the runner and the line pacing put
// under any tool. The pauses are kept because they change what the exchanges after them
// cost (idle processors, cold caches) and how long the run is exposed to other load.
struct FloorRun {
  bool ok = false;
  std::string error;  // why not, when not ok
  double wallS = 0;   // less the pauses
  double pausedS = 0;
  double inPortS = 0;  // of wallS, in the port's calls
  std::uint64_t lineBytes = 0;
  std::vector<double> exchangeInPortS;  // each exchange's time in the port's calls, in order
};

// Replays `traffic` against the controller behind `slavePath`, whose registers are now
// `registers`. Requests are replaced by stand-ins of the same length that the controller
// answers with as many bytes and that change nothing: reads, writes of a register's own
// value, requests for a register it does not hold. The stand-ins are learnt from the
// controller itself before the clock starts.
FloorRun ReplayWithoutTool(const LineTraffic& traffic,
                           const std::function<std::string()>& slavePath,
                           const std::map<std::uint16_t, std::uint16_t>& registers);

}  // namespace quensel::bench
