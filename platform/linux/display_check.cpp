/*
 * Decides whether the program can open a window, reading DISPLAY, WAYLAND_DISPLAY and
 * QT_QPA_PLATFORM through a caller-supplied lookup and checking an X display through a
 * caller-supplied probe. DisplayProblem walks the platform list in order and stops at the first
 * usable entry; the probe is called only when X is chosen. LocalXServerAnswers is one such probe,
 * connecting to the display's local socket.
 */
#include "platform/linux/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/escaped_text.h"
#include "platform/linux/unique_fd.h"

namespace quensel::linux_platform {
namespace {

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

std::vector<std::string> PlatformNames(std::string_view list) {
  // "name[:options][;name[:options]...]": fallbacks, tried in order.
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    std::string_view entry = list.substr(0, end);
    // Options after ':' are dropped and empty entries skipped: "wayland:foo;;xcb" gives wayland,
    // then xcb.
    entry = entry.substr(0, entry.find(':'));
    if (!entry.empty()) names.emplace_back(entry);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return names;
}

bool ConnectUnix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract socket's name begins with a NUL byte, so the path starts one byte in; the zeroed
  // address supplies that byte.
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  // The length covers the name without a trailing NUL, so the abstract name is exactly the path.
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  return ::connect(fd.get(), static_cast<const sockaddr*>(static_cast<const void*>(&address)),
                   length) == 0;
}

}  // namespace

bool LocalXServerAnswers(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // An empty host and "unix" both mean this machine, as in ":0" and "unix:1.0".
  if (!host.empty() && host != "unix") return true;  // a remote display: let the toolkit try
  std::string number = display.substr(colon + 1);
  // The screen number after '.' is dropped: ":1.0" gives the socket X1.
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string socketPath = "/tmp/.X11-unix/X" + number;
  // The abstract name is tried first, then the socket file under /tmp.
  return ConnectUnix(socketPath, true) || ConnectUnix(socketPath, false);
}

std::optional<std::string> DisplayProblem(const std::string& programName,
                                          const EnvironmentLookup& env, const DisplayProbe& probe) {
  const char* display = env("DISPLAY");
  const char* wayland = env("WAYLAND_DISPLAY");
  const char* platform = env("QT_QPA_PLATFORM");
  // The program's file name and the environment are written escaped: the message keeps to
  // the two lines it has, whatever they hold.
  const std::string program = EscapeControlCharacters(programName);

  const std::string hint =
      "\nRun it from a desktop session, or on a virtual screen (for example: xvfb-run -a " +
      program + ").";

  bool wantsX = false;
  if (IsSet(platform)) {
    // Entries are tried in order: xcb with DISPLAY unset, or wayland with WAYLAND_DISPLAY unset,
    // falls through to the next entry, while any other name ends the check.
    for (const std::string& name : PlatformNames(platform)) {
      if (name == "xcb") {
        if (IsSet(display)) {
          wantsX = true;
          break;
        }
      } else if (name.rfind("wayland", 0) == 0) {
        if (IsSet(wayland)) return std::nullopt;
      } else {
        return std::nullopt;  // a platform that needs no display server (offscreen, vnc, ...)
      }
    }
    if (!wantsX) {
      return program + " cannot open its window: QT_QPA_PLATFORM is \"" +
             EscapeControlCharacters(platform) +
             "\", but the display it names is not set (DISPLAY for xcb, WAYLAND_DISPLAY for "
             "wayland)." +
             hint;
    }
  } else if (IsSet(wayland)) {
    return std::nullopt;
  } else if (IsSet(display)) {
    wantsX = true;
  } else {
    return program +
           " cannot open its window: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is "
           "set)." +
           hint;
  }

  // Only the X path gets here, and the probe alone decides it.
  if (wantsX && !probe(display)) {
    return program + " cannot open its window: no X server answers on display \"" +
           EscapeControlCharacters(display) + "\"." + hint;
  }
  return std::nullopt;
}

}  // namespace quensel::linux_platform
