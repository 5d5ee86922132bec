// Why a controller's port may not open on Linux, found in sysfs, /dev, /proc and the udev
// rules, each with what to do.
#include "platform/linux/access_doctor.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "protocol/controller_usb.h"

namespace quensel::linux_platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRuleName = "70-quensel.rules";

// A file that cannot be opened gives an empty string. Trailing newlines and spaces are cut,
// because sysfs and procfs values end in a newline that would spoil the comparisons.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

fs::path Under(const std::string& root, const std::string& path) {
  // relative_path drops the leading slash, so Under("/tmp/r", "/proc") is "/tmp/r/proc"; with root
  // "/" the path is unchanged.
  return fs::path(root) / fs::path(path).relative_path();
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The entries of a folder; none when it cannot be read.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // Iteration stops at the first error and keeps what it has collected so far; a missing folder
  // gives none.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

// The tty names under a USB device's interfaces ("ttyACM0").
std::vector<std::string> TtysOf(const fs::path& usbDevice) {
  std::vector<std::string> ttys;
  // Every entry is tried; attribute files have no "tty" folder under them, so they add nothing.
  for (const fs::path& interface : Entries(usbDevice)) {
    for (const fs::path& tty : Entries(interface / "tty")) ttys.push_back(tty.filename());
  }
  return ttys;
}

// Processes with the node open: "1234 (minicom)".
std::vector<std::string> Holders(const std::string& root, const std::string& node) {
  std::vector<std::string> holders;
  for (const fs::path& process : Entries(Under(root, "/proc"))) {
    const std::string pid = process.filename();
    // Only the all-digit entries of /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes whose fd folder cannot be read, such as those of other users, are skipped without
    // a word.
    for (const fs::path& fd : Entries(process / "fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(fd, ec);
      if (!ec && target == node) {
        holders.push_back(pid + " (" + Slurp(process / "comm") + ")");
        // One line per process, however many of its descriptors hold the node.
        break;
      }
    }
  }
  return holders;
}

bool RuleInstalled(const std::string& root) {
  for (const char* folder : {"/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/etc/udev/rules.d"}) {
    if (Exists(Under(root, folder) / kRuleName)) return true;
  }
  return false;
}

// Whether a brltty rule claims the controller's USB ids.
bool BrlttyClaims(const std::string& root) {
  // Only files with "brltty" in their name in these two folders are read. Both ids may appear
  // anywhere in the text, not necessarily on the same line.
  for (const char* folder : {"/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
    for (const fs::path& rule : Entries(Under(root, folder))) {
      if (rule.filename().string().find("brltty") == std::string::npos) continue;
      const std::string text = Slurp(rule);
      if (text.find(protocol::kSysfsVendorId) != std::string::npos &&
          text.find(protocol::kSysfsProductId) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Findings come in a fixed order: whether the bus has a controller, the rule, brltty, then each
// controller and each of its ttys. The add lambda leaves note false.
std::vector<AccessFinding> ExamineSystemAccess(const SystemView& view) {
  std::vector<AccessFinding> findings;
  auto add = [&findings](bool blocking, std::string line) {
    findings.push_back({blocking, std::move(line)});
  };
  const std::string& root = view.root;

  std::vector<fs::path> controllers;
  // Interface entries such as "1-1:1.0" have no idVendor file, so they read as empty and never
  // match.
  for (const fs::path& device : Entries(Under(root, "/sys/bus/usb/devices"))) {
    if (Slurp(device / "idVendor") == protocol::kSysfsVendorId &&
        Slurp(device / "idProduct") == protocol::kSysfsProductId) {
      controllers.push_back(device);
    }
  }
  if (controllers.empty()) {
    add(true,
        "USB: no controller on the bus (lsusb -d 1d7a:3100 lists none): plug it in, or try "
        "another cable or USB port.");
  }

  if (RuleInstalled(root)) {
    add(false, "udev rule: 70-quensel.rules is installed.");
  } else {
    // A note: whether this user may open the port is its own finding below.
    findings.push_back({false,
                        "udev rule: 70-quensel.rules is not installed: install the quensel "
                        "package, then unplug and plug the controller once.",
                        true});
  }

  // ModemManager is looked for only once; its check runs for each tty below.
  const bool modemManager = Exists(Under(root, "/usr/sbin/ModemManager"));
  if (BrlttyClaims(root)) {
    add(true,
        "brltty: its udev rules claim USB 1d7a:3100 and take the port: remove the brltty "
        "package, or exclude the device from its rules.");
  } else if (Exists(Under(root, "/usr/bin/brltty")) || Exists(Under(root, "/usr/sbin/brltty"))) {
    add(false, "brltty: installed; its rules do not claim USB 1d7a:3100.");
  }

  for (const fs::path& controller : controllers) {
    // The entry's name is the device's place on the bus, such as "1-1.2".
    const std::string place = controller.filename();
    add(false, "USB: a controller at " + place + " (lsusb -d 1d7a:3100 lists it).");
    const std::vector<std::string> ttys = TtysOf(controller);
    if (ttys.empty()) {
      add(true, "USB " + place +
                    ": no tty for it (the cdc_acm driver did not take it): unplug and plug it "
                    "again; dmesg tells why.");
      continue;
    }
    for (const std::string& tty : ttys) {
      const std::string node = "/dev/" + tty;
      if (!Exists(Under(root, node))) {
        add(true, node + ": the device node is missing: unplug and plug the controller again.");
        continue;
      }
      // The check gets the node's path under root. Without a check the node is reported as one the
      // user may open.
      if (view.mayOpen && !view.mayOpen(Under(root, node).string())) {
        add(true, node +
                      ": this user may not open it: install the quensel package (its udev rule "
                      "gives the desktop user access; unplug and plug once), or add the user to "
                      "the dialout group (sudo usermod -aG dialout $USER) and log in again.");
      } else {
        add(false, node + ": this user may open it.");
      }
      if (modemManager) {
        // The tty's dev attribute holds "major:minor", and udev keeps that character device's
        // properties in data/c<major>:<minor>.
        const std::string numbers = Slurp(Under(root, "/sys/class/tty/" + tty + "/dev"));
        const std::string data = Slurp(Under(root, "/run/udev/data/c" + numbers));
        if (data.find("E:ID_MM_DEVICE_IGNORE=1") != std::string::npos) {
          add(false, "ModemManager: installed; " + node + " is excluded from it.");
        } else {
          add(true, "ModemManager: installed, and " + node +
                        " is not excluded from it, so it may probe the controller: install the "
                        "quensel package (its rule excludes the device), or stop ModemManager.");
        }
      }
      // Each process found holding the node is its own blocking finding.
      for (const std::string& holder : Holders(root, node)) {
        std::string line = node;
        line += ": held by process ";
        line += holder;
        line += ": close that program (fuser -v ";
        line += node;
        line += " names it too).";
        add(true, std::move(line));
      }
    }
  }
  return findings;
}

}  // namespace quensel::linux_platform

namespace quensel {

std::vector<AccessFinding> ExamineSystemAccess() {
  // With root "/" every path stays the live system's own. The access check for reading and writing
  // uses the real user id.
  return linux_platform::ExamineSystemAccess(linux_platform::SystemView{
      "/", [](const std::string& node) { return ::access(node.c_str(), R_OK | W_OK) == 0; }});
}

}  // namespace quensel
