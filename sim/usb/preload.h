#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Running programs under the umockdev preload, which shows them the testbed's /sys and
// /dev in place of the real ones. UMOCKDEV_DIR names the testbed; a UsbTestbed sets it
// in its own process, and programs started afterwards inherit it.
namespace quensel::sim::usb {

inline constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// The preload library is installed beside libumockdev, where the loader finds it.
bool PreloadAvailable();

// The preload library, and ours beside it that gives fstat() of an emulated tty the tty's
// device number, are loaded in this process.
bool PreloadActive();

// Makes sure this process runs under the preload: if it does not yet, re-executes the
// same program with the same arguments under it (and does not return on success).
// Gives false, with a message on stderr, when that failed; true when already under it.
bool EnsurePreload(char** argv);

// The environment of this process with the preload added, for a program started from
// here. AddressSanitizer binaries accept a preload ahead of their runtime only when told.
std::vector<std::string> PreloadEnvironment();

// Starts `argv` (searched in PATH) under the preload. The child's pid, or -1 with the
// reason (an errno value) in `*error` when given: errno itself is left unspecified.
pid_t SpawnUnderPreload(const std::vector<std::string>& argv, int* error = nullptr);

}  // namespace quensel::sim::usb
