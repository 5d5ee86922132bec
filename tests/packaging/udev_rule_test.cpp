// The udev rule for the controller's port, read from its file (the source tree's, or the
// installed one given on the command line) and matched against every device of a
// umockdev testbed: the emulated controller, foreign CDC-ACM devices and a plain serial
// port, as udev would see them on their "add" and "change" events.
#include <gtest/gtest.h>
#include <libudev.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "rule_file_path.h"
#include "sim/usb/usb_testbed.h"
#include "udev_rules.h"

namespace quensel {
namespace {

using sim::usb::ControllerOptions;
using sim::usb::UsbIdentity;
using sim::usb::UsbTestbed;
using testing_support::udev::Apply;
using testing_support::udev::DeviceEvent;
using testing_support::udev::DeviceLevel;
using testing_support::udev::Outcome;
using testing_support::udev::ParseRules;
using testing_support::udev::RuleFile;

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

std::string Text(const char* s) { return s != nullptr ? s : ""; }

// What udev knows of one device of the testbed, read through libudev (under the preload).
struct Device {
  std::string syspath;
  std::string subsystem;
  std::string kernel;
  DeviceEvent Event(const std::string& action) const {
    DeviceEvent event;
    event.action = action;
    auto context = std::shared_ptr<udev>(udev_new(), UdevUnref());
    auto device = std::shared_ptr<udev_device>(
        udev_device_new_from_syspath(context.get(), syspath.c_str()), UdevUnref());
    if (!device) throw std::runtime_error("cannot read " + syspath);
    // Parents belong to `device`, which the attribute readers keep alive.
    for (udev_device* level = device.get(); level != nullptr;
         level = udev_device_get_parent(level)) {
      event.chain.push_back(DeviceLevel{
          Text(udev_device_get_sysname(level)), Text(udev_device_get_subsystem(level)),
          Text(udev_device_get_driver(level)),
          [context, device, level](const std::string& name) -> std::optional<std::string> {
            const char* value = udev_device_get_sysattr_value(level, name.c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
          }});
    }
    for (udev_list_entry* e = udev_device_get_properties_list_entry(device.get()); e != nullptr;
         e = udev_list_entry_get_next(e)) {
      event.properties[Text(udev_list_entry_get_name(e))] = Text(udev_list_entry_get_value(e));
    }
    return event;
  }
};

std::vector<Device> AllDevices() {
  UdevPtr<udev> context(udev_new());
  UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
  udev_enumerate_scan_devices(enumerate.get());
  std::vector<Device> devices;
  for (udev_list_entry* e = udev_enumerate_get_list_entry(enumerate.get()); e != nullptr;
       e = udev_list_entry_get_next(e)) {
    UdevPtr<udev_device> d(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(e)));
    if (!d) continue;
    devices.push_back(Device{Text(udev_device_get_syspath(d.get())),
                             Text(udev_device_get_subsystem(d.get())),
                             Text(udev_device_get_sysname(d.get()))});
  }
  return devices;
}

RuleFile ReadRuleFile() {
  std::ifstream in(testing_support::RuleFilePath());
  if (!in) throw std::runtime_error("cannot read " + testing_support::RuleFilePath());
  std::ostringstream text;
  text << in.rdbuf();
  return ParseRules(text.str());
}

ControllerOptions WithIds(std::uint16_t vendor, std::uint16_t product, const std::string& name) {
  ControllerOptions options;
  options.identity.vendorId = vendor;
  options.identity.productId = product;
  options.identity.product = name;
  return options;
}

TEST(ControllerUdevRule, IsReadableAndGrantsAccessOnlyTheStandardWay) {
  const RuleFile rules = ReadRuleFile();
  ASSERT_EQ(rules.error, "") << testing_support::RuleFilePath();
  ASSERT_FALSE(rules.rules.empty());
  for (const auto& rule : rules.rules) {
    for (const auto& key : rule.keys) {
      // Access comes from the uaccess tag alone: no mode for everyone, no group, no
      // program run as root.
      for (const char* forbidden : {"MODE", "GROUP", "OWNER", "RUN", "PROGRAM", "IMPORT"}) {
        EXPECT_NE(key.name, forbidden) << "line " << rule.line;
      }
    }
  }
}

// Every device of a testbed holding the controller among its look-alikes: the rule
// applies to the controller's tty, on "add" and on "change" (the package's trigger
// after installing), and to nothing else.
TEST(ControllerUdevRule, MatchesTheControllersTtyAndNoOtherDevice) {
  const RuleFile rules = ReadRuleFile();
  ASSERT_EQ(rules.error, "");

  UsbTestbed testbed;
  testbed.AddPlainTty("ttyS0", 64);
  struct Case {
    ControllerOptions options;
    bool isController;
  };
  const std::vector<Case> cases = {
      {WithIds(0x2341, 0x0043, "Arduino Uno"), false},      // a foreign CDC-ACM device
      {ControllerOptions{}, true},                          // the controller
      {WithIds(0x1D7A, 0x3101, "Other product"), false},    // the maker's other product
      {WithIds(0x0483, 0x3100, "Same product id"), false},  // another maker, same product id
  };
  std::vector<std::string> controllerTtys;
  for (const Case& c : cases) {
    auto* added = testbed.AddController(c.options);
    ASSERT_NE(added, nullptr);
    if (c.isController) controllerTtys.push_back(added->nodePath().substr(5));  // "ttyACM<k>"
  }

  const std::vector<Device> devices = AllDevices();
  int ttys = 0;
  for (const Device& device : devices) {
    if (device.subsystem == "tty") ++ttys;
    const bool isControllerTty =
        device.subsystem == "tty" && std::find(controllerTtys.begin(), controllerTtys.end(),
                                               device.kernel) != controllerTtys.end();
    for (const char* action : {"add", "change"}) {
      SCOPED_TRACE(device.syspath + " on " + action);
      const Outcome outcome = Apply(rules, device.Event(action));
      ASSERT_EQ(outcome.error, "");
      EXPECT_EQ(!outcome.matchedLines.empty(), isControllerTty);
      EXPECT_EQ(outcome.otherAssignments, std::vector<std::string>{});
      if (isControllerTty) {
        EXPECT_EQ(outcome.tags, std::vector<std::string>{"uaccess"});
        EXPECT_EQ(outcome.properties.at("ID_MM_DEVICE_IGNORE"), "1");
      } else {
        EXPECT_EQ(outcome.tags, std::vector<std::string>{});
        EXPECT_EQ(outcome.properties.count("ID_MM_DEVICE_IGNORE"), 0u);
      }
    }
  }
  // The testbed really held what the cases describe: five ttys, each with its USB
  // device and interface where it has one.
  EXPECT_EQ(ttys, 5);
  EXPECT_EQ(controllerTtys, std::vector<std::string>{"ttyACM1"});
}

// The matcher itself, on the emulated controller's tty: udev's rule that all parent keys
// of a rule must hold on one and the same device, patterns, operators, and refusal of
// what it cannot match.
TEST(UdevRuleMatcher, FollowsUdevOnTheEmulatedTty) {
  UsbTestbed testbed;
  ASSERT_NE(testbed.AddController(), nullptr);
  const auto devices = AllDevices();
  const auto tty = std::find_if(devices.begin(), devices.end(),
                                [](const Device& d) { return d.subsystem == "tty"; });
  ASSERT_NE(tty, devices.end());
  const DeviceEvent event = tty->Event("add");

  const struct {
    const char* rule;
    bool matches;
  } cases[] = {
      {R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="1d7a", TAG+="x")", true},
      {R"(SUBSYSTEM=="usb", ATTRS{idVendor}=="1d7a", TAG+="x")", false},  // the tty's own subsystem
      {R"(KERNEL=="ttyACM[0-9]*", DRIVERS=="cdc_acm", TAG+="x")", true},
      {R"(KERNEL=="ttyUSB*|ttyACM*", TAG+="x")", true},
      {R"(KERNEL!="ttyACM*", TAG+="x")", false},
      {R"(ACTION!="add", TAG+="x")", false},
      // idVendor is on the USB device, bInterfaceClass on its interface: never one device.
      {R"(ATTRS{idVendor}=="1d7a", ATTRS{bInterfaceClass}=="02", TAG+="x")", false},
      {R"(ATTRS{idVendor}=="1d7a", ATTRS{product}=="Actuator Controller", TAG+="x")", true},
      {R"(ATTRS{idVendor}=="1d7a", ATTRS{idProduct}=="3100", \
          TAG+="x")",
       true},
      {R"(ATTR{idVendor}=="1d7a", TAG+="x")", false},  // not an attribute of the tty itself
      {R"(ATTRS{idVendor}!="dead", ATTRS{idProduct}=="3100", TAG+="x")", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const RuleFile rules = ParseRules(c.rule);
    ASSERT_EQ(rules.error, "");
    const Outcome outcome = Apply(rules, event);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(!outcome.matchedLines.empty(), c.matches);
  }

  EXPECT_NE(Apply(ParseRules(R"(PROGRAM=="/bin/true", TAG+="x")"), event).error, "");
  for (const char* broken : {R"(KERNEL=="ttyACM*)", R"(KERNEL="ttyACM*" TAG+="x" ATTRS=="1")",
                             R"(ATTRS{idVendor=="1d7a")", R"(KERNEL~"ttyACM*")"}) {
    EXPECT_NE(ParseRules(broken).error, "") << broken;
  }
}

}  // namespace
}  // namespace quensel
