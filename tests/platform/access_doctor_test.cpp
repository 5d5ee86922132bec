// The Linux access checks over a small system tree of their own: sysfs with the controller,
// /dev, /proc, the udev rules, ModemManager and brltty, as each situation leaves them.
#include "platform/linux/access_doctor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quensel::linux_platform {
namespace {

namespace fs = std::filesystem;

// A system with one controller at USB 1-1.2 whose tty is ttyACM0 (166:0).
class SystemTree {
 public:
  // A folder of its own per tree and per process: ctest runs the tests of this file side by
  // side, and one tree's removal must not pull another's away.
  SystemTree()
      : root_(fs::path(::testing::TempDir()) /
              ("access-doctor-" + std::to_string(::getpid()) + "-" + std::to_string(trees_++))) {
    fs::remove_all(root_);
    Write("sys/bus/usb/devices/1-1.2/idVendor", "1d7a\n");
    Write("sys/bus/usb/devices/1-1.2/idProduct", "3100\n");
    fs::create_directories(root_ / "sys/bus/usb/devices/1-1.2/1-1.2:1.0/tty/ttyACM0");
    Write("sys/bus/usb/devices/1-1/idVendor", "1d6b\n");  // the hub
    Write("sys/bus/usb/devices/1-1/idProduct", "0002\n");
    Write("sys/class/tty/ttyACM0/dev", "166:0\n");
    Write("dev/ttyACM0", "");
  }
  ~SystemTree() { fs::remove_all(root_); }

  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  void Remove(const std::string& path) { fs::remove_all(root_ / path); }
  void Hold(const std::string& pid, const std::string& comm, const std::string& node) {
    Write("proc/" + pid + "/comm", comm + "\n");
    fs::create_directories(root_ / "proc" / pid / "fd");
    fs::create_symlink(node, root_ / "proc" / pid / "fd" / "3");
  }

  std::vector<AccessFinding> Examine(bool mayOpen = true) const {
    return ExamineSystemAccess(
        SystemView{root_.string(), [mayOpen](const std::string&) { return mayOpen; }});
  }

 private:
  static inline int trees_ = 0;
  fs::path root_;
};

bool AnyBlocking(const std::vector<AccessFinding>& findings) {
  for (const auto& f : findings) {
    if (f.blocking) return true;
  }
  return false;
}

// The blocking line that holds `piece`, or "" when none does.
std::string BlockingLine(const std::vector<AccessFinding>& findings, const std::string& piece) {
  for (const auto& f : findings) {
    if (f.blocking && f.line.find(piece) != std::string::npos) return f.line;
  }
  return "";
}

TEST(AccessDoctor, EachSituationNamesWhatStandsInTheWay) {
  struct Case {
    std::string name;
    std::function<void(SystemTree&)> setUp;
    bool mayOpen;
    std::string blockingPiece;  // empty: nothing stands in the way
  };
  const std::vector<Case> cases{
      {"rule installed, all well",
       [](SystemTree& t) { t.Write("usr/lib/udev/rules.d/70-quensel.rules", "#\n"); }, true, ""},
      {"rule not installed, the user may open it anyway", [](SystemTree&) {}, true, ""},
      {"permission denied", [](SystemTree&) {}, false, "/dev/ttyACM0: this user may not open it"},
      {"held by another process", [](SystemTree& t) { t.Hold("4321", "minicom", "/dev/ttyACM0"); },
       true, "/dev/ttyACM0: held by process 4321 (minicom)"},
      {"no controller on the bus", [](SystemTree& t) { t.Remove("sys/bus/usb/devices/1-1.2"); },
       true, "USB: no controller on the bus"},
      {"no tty bound", [](SystemTree& t) { t.Remove("sys/bus/usb/devices/1-1.2/1-1.2:1.0"); }, true,
       "no tty for it"},
      {"ModemManager without the exclusion",
       [](SystemTree& t) {
         t.Write("usr/sbin/ModemManager", "");
         t.Write("run/udev/data/c166:0", "E:ID_VENDOR=ZLK\n");
       },
       true, "ModemManager: installed, and /dev/ttyACM0 is not excluded"},
      {"ModemManager with the exclusion",
       [](SystemTree& t) {
         t.Write("usr/sbin/ModemManager", "");
         t.Write("run/udev/data/c166:0", "E:ID_MM_DEVICE_IGNORE=1\n");
       },
       true, ""},
      {"brltty claiming the device",
       [](SystemTree& t) {
         t.Write("usr/lib/udev/rules.d/85-brltty.rules",
                 "ENV{PRODUCT}==\"1d7a/3100/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"xx\"\n");
       },
       true, "brltty: its udev rules claim USB 1d7a:3100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTree tree;
    c.setUp(tree);
    const auto findings = tree.Examine(c.mayOpen);
    if (c.blockingPiece.empty()) {
      EXPECT_FALSE(AnyBlocking(findings));
    } else {
      EXPECT_NE(BlockingLine(findings, c.blockingPiece), "");
    }
  }
}

TEST(AccessDoctor, TellsWhetherTheRuleIsInstalled) {
  SystemTree tree;
  auto says = [&](const std::string& piece) {
    for (const auto& f : tree.Examine()) {
      if (f.line.find(piece) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(says("70-quensel.rules is not installed: install the quensel package"));
  tree.Write("etc/udev/rules.d/70-quensel.rules", "#\n");
  EXPECT_TRUE(says("70-quensel.rules is installed."));
}

// What could be done while nothing stands in the way is a note, never "ok"; the rest of what
// needs nothing done is no note.
TEST(AccessDoctor, AMissingRuleIsANoteAndNoProblem) {
  SystemTree tree;
  for (const bool installed : {false, true}) {
    if (installed) tree.Write("etc/udev/rules.d/70-quensel.rules", "#\n");
    for (const AccessFinding& f : tree.Examine()) {
      SCOPED_TRACE(f.line);
      EXPECT_FALSE(f.blocking);
      EXPECT_EQ(f.note, !installed && f.line.starts_with("udev rule:"));
    }
  }
}

}  // namespace
}  // namespace quensel::linux_platform
