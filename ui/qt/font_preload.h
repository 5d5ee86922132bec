#pragma once

#include <thread>

namespace quensel::qtui {

// Reads the system's font configuration on a thread of its own while the first window is being
// made: the longest single step before that window (every configuration file and font
// directory), and one the window needs only when it first measures text. The font database
// serialises its users, so that first measurement waits for the thread, and no font differs.
// Call after the QApplication is made; the thread is joined when the result is destroyed,
// which must be before the QApplication is.
std::jthread PreloadFontDatabase();

}  // namespace quensel::qtui
