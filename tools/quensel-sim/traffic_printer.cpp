/*
 * Maps the simulated controller's traffic entries onto the shared TrafficFormat's events and hands
 * them over in order, so its lines match those of Quensel's own log; all pairing, timing and
 * wording are left to the format.
 */
#include "tools/quensel-sim/traffic_printer.h"

namespace quensel::simtool {

namespace {

// Exceptions are handed over as replies, so they also end the waiting request; restart, back and
// home, and any value outside the listed cases, become plain events.
TrafficEvent::Kind KindOf(sim::TrafficEntry::Kind kind) {
  using Kind = sim::TrafficEntry::Kind;
  switch (kind) {
    case Kind::kRequest:
      return TrafficEvent::Kind::kRequest;
    case Kind::kReply:
    case Kind::kException:
      return TrafficEvent::Kind::kReply;
    case Kind::kFault:
      return TrafficEvent::Kind::kFault;
    case Kind::kRestart:
    case Kind::kBack:
    case Kind::kHome:
      break;
  }
  return TrafficEvent::Kind::kEvent;
}

}  // namespace

std::vector<std::string> TrafficPrinter::Feed(const std::vector<sim::TrafficEntry>& entries) {
  std::vector<TrafficEvent> events;
  events.reserve(entries.size());
  for (const sim::TrafficEntry& e : entries) events.push_back({e.timeMs, KindOf(e.kind), e.text});
  return format_.Feed(events);
}

}  // namespace quensel::simtool
