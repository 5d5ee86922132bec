#pragma once

namespace quensel::qtui {

// Stops the program when a control is about to be changed from any thread but the
// user-interface thread. Active in every build: a window touched from the worker is a
// fault that must never pass silently.
void RequireUiThread(const char* where);

}  // namespace quensel::qtui
