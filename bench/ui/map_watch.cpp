/*
 * Watches the first screen's root window for windows being mapped and reports when one was seen.
 * The constructor connects and subscribes to the root's substructure notifications; on any failure
 * connection_ stays null, so Connected() is false. Drain() throws away queued events, and
 * StartOnce calls it before each spawn so an earlier program's windows are not counted. NextMap()
 * then reads events until the first top-level MapNotify, sleeping in poll() on the connection's
 * descriptor between batches until the deadline. The destructor closes the one connection this
 * object owns.
 */
#include "bench/ui/map_watch.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quensel::bench {

MapWatch::MapWatch() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect hands back a connection object even when connecting failed, and that object must
  // still be released, hence the disconnect here.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_generic_error_t* error = xcb_request_check(
      connection,
      xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask));
  // The checked request plus xcb_request_check waits for the server's answer, so a refused event
  // mask is caught here rather than as a later silent lack of events.
  if (error != nullptr) {
    std::free(error);
    xcb_disconnect(connection);
    return;
  }
  connection_ = connection;
}

MapWatch::~MapWatch() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

void MapWatch::Drain() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
}

std::optional<MapWatch::Clock::time_point> MapWatch::NextMap(Clock::time_point deadline) {
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The time is taken when the event is read from the queue, not when the server sent it, so
      // it includes any delay in waking from poll().
      const auto seen = Clock::now();
      const bool topLevel =
          (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
          reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect == 0;
      std::free(event);
      if (topLevel) return seen;
    }
    if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
    // The time left is truncated to whole milliseconds, so with less than 1 ms remaining the wait
    // ends with nullopt.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    // The result of poll() is not checked: after a wake-up or a timeout the loop reads any events,
    // then compares the time against the deadline again.
    pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(left));
  }
}

}  // namespace quensel::bench
