#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quensel::linux_platform {

// Looks up one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// Whether an X server answers on a local display such as ":0" or "unix:1.0"; true for
// displays on other hosts, which cannot be checked cheaply.
using DisplayProbe = std::function<bool(const std::string& display)>;

// Why no window can be put on a screen, in plain words for a person at a terminal, or
// nullopt when the windowing system may be tried. Decides from DISPLAY, WAYLAND_DISPLAY
// and QT_QPA_PLATFORM as the toolkit will read them.
std::optional<std::string> DisplayProblem(const std::string& program, const EnvironmentLookup& env,
                                          const DisplayProbe& probe);

// Connects to the X server's local socket for the display.
bool LocalXServerAnswers(const std::string& display);

}  // namespace quensel::linux_platform
