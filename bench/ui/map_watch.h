#pragma once

#include <chrono>
#include <optional>

struct xcb_connection_t;

namespace quensel::bench {

// Watches the X screen's root window for top-level windows being mapped: the moment a
// started program's first window appears, taken from the server's MapNotify event rather
// than from polling. Without a window manager, as on Xvfb, every top-level window is a child
// of the root.
class MapWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to the display DISPLAY names; Connected() tells whether that worked.
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool Connected() const { return connection_ != nullptr; }
  // Forgets the events that have arrived so far (those of an earlier program).
  void Drain();
  // When the next window (menus and tooltips aside) was mapped; nullopt when none was by
  // `deadline`.
  std::optional<Clock::time_point> NextMap(Clock::time_point deadline);

 private:
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace quensel::bench
