/*
 * Checks how ControllerLink picks out the one controller in a device list and which port number it
 * keeps afterwards. DiscoverTest first has a successful Discover set port 42, then swaps in each
 * case's list and checks the verdict and the port number. The cases show that an id counts only
 * when it is the device's first id and starts with the controller prefix in exact case. The number
 * is read after the first "COM" in the friendly name, and a second match fails discovery. The
 * other tests check how Open and Close treat the failure flag and port number.
 */
#include <gtest/gtest.h>

#include "link/controller_link.h"
#include "scripted_line.h"
#include "sim/memory_bus.h"

namespace quensel {
namespace {

using testing::FixedDeviceList;
using testing::ScriptedLine;

PresentDevice Device(std::vector<std::string> ids, std::string name) {
  return {std::move(ids), std::move(name), {}};
}

// One case: the list the second Discover sees, whether it should find a controller, and the port
// number expected after the call.
struct DiscoverCase {
  const char* what;
  std::vector<PresentDevice> devices;
  bool found;
  std::int32_t portNumber;  // after the call; the link starts at 42
};

class DiscoverTest : public ::testing::TestWithParam<DiscoverCase> {};

TEST_P(DiscoverTest, FindsExactlyOneController) {
  sim::VirtualClock clock;
  FixedDeviceList list(clock);
  ScriptedLine line(clock);
  ControllerLink link(clock, list, line, DiagnosticLog::Discard());
  // Seed a port number so that "keeps its earlier value" is visible.
  list.devices = std::vector<PresentDevice>{Device({"USB\\VID_1D7A&PID_3100"}, "X (COM42)")};
  // This first Discover must succeed so that 42 is the port number before the case's list is used;
  // a case that finds nothing must leave it at 42.
  ASSERT_TRUE(link.Discover());
  list.devices = GetParam().devices;
  EXPECT_EQ(link.Discover(), GetParam().found);
  EXPECT_EQ(link.portNumber(), GetParam().portNumber);
  // Discover only looks the port up; it never opens it, found or not.
  EXPECT_FALSE(link.IsOpen());
}

const char* kFull = "USB\\VID_1D7A&PID_3100&REV_0100";
const char* kShort = "USB\\VID_1D7A&PID_3100";

// In the two-controller cases the port becomes 5, the second match's number, and a third match at
// COM6 changes nothing, so the walk ends at the second match. A name whose first COM is not
// followed by digits and ")" still finds the controller, but at port 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoverTest,
    ::testing::Values(
        DiscoverCase{"none", {}, false, 42},
        DiscoverCase{"other devices only",
                     {Device({"PCI\\VEN_8086"}, "Chipset"), Device({}, "No ids (COM9)")},
                     false,
                     42},
        DiscoverCase{"one, COM7", {Device({kFull, kShort}, "USB Serial Device (COM7)")}, true, 7},
        DiscoverCase{"one, COM12", {Device({kShort}, "USB Serial Device (COM12)")}, true, 12},
        DiscoverCase{"serial port name", {Device({kFull}, "Serial Port (COM3)")}, true, 3},
        DiscoverCase{
            "first COM is the name's own", {Device({kFull}, "COM Adapter (COM3)")}, true, 0},
        DiscoverCase{"no COM in name", {Device({kFull}, "USB Serial Device")}, true, 0},
        DiscoverCase{"no ) after COM", {Device({kFull}, "USB Serial Device (COM5")}, true, 0},
        DiscoverCase{"no friendly name", {Device({kFull}, "")}, true, 0},
        DiscoverCase{"lower-case id", {Device({"usb\\vid_1d7a&pid_3100"}, "X (COM4)")}, false, 42},
        DiscoverCase{"prefix not at start",
                     {Device({"HID\\USB\\VID_1D7A&PID_3100"}, "X (COM4)")},
                     false,
                     42},
        DiscoverCase{"controller id only in a later string",
                     {Device({"USB\\VID_0403&PID_6001", kFull}, "X (COM4)")},
                     false,
                     42},
        DiscoverCase{"two controllers",
                     {Device({kFull}, "A (COM4)"), Device({kFull}, "B (COM5)")},
                     false,
                     5},
        DiscoverCase{
            "stops at the second match",
            {Device({kFull}, "A (COM4)"), Device({kFull}, "B (COM5)"), Device({kFull}, "C (COM6)")},
            false,
            5},
        DiscoverCase{
            "controller among others",
            {Device({"PCI\\VEN_8086"}, "Chipset"), Device({kFull}, "USB Serial Device (COM8)"),
             Device({"ACPI\\PNP0501"}, "Communications Port (COM1)")},
            true,
            8}),
    [](const auto& test) {
      // gtest accepts only letters, digits and underscores in parameter names, so each other
      // character becomes '_', e.g. "one, COM7" gives "one__COM7". The cast to unsigned char keeps
      // isalnum defined for bytes above 0x7F.
      std::string name = test.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(Discover, ListThatCannotBeTakenKeepsThePortNumber) {
  sim::VirtualClock clock;
  FixedDeviceList list(clock);
  ScriptedLine line(clock);
  ControllerLink link(clock, list, line, DiagnosticLog::Discard());
  list.devices = std::vector<PresentDevice>{Device({kFull}, "X (COM9)")};
  ASSERT_TRUE(link.Discover());
  // A nullopt list stands for one that could not be taken: Discover fails, yet port 9 from the
  // earlier call stays.
  list.devices = std::nullopt;
  EXPECT_FALSE(link.Discover());
  EXPECT_EQ(link.portNumber(), 9);
}

TEST(OpenClose, OpenClearsTheFailureFlagAndCloseKeepsIt) {
  sim::VirtualClock clock;
  sim::MemoryBus bus(clock);
  sim::Scenario silent;
  silent.silentFromTransaction = 0;
  bus.Attach(silent, 3);
  ControllerLink link(clock, bus, bus, DiagnosticLog::Discard());

  // Nothing has been discovered yet, so the port number starts at 0.
  EXPECT_EQ(link.portNumber(), 0);
  link.Close();  // not open: nothing happens
  EXPECT_FALSE(link.IsOpen());

  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.portNumber()));
  EXPECT_TRUE(bus.AnyPortOpen());
  std::uint16_t v = 0;
  // The controller is silent from its first transaction, so this read fails and sets the failure
  // flag.
  EXPECT_FALSE(link.ReadRegister(0x0720, v));
  EXPECT_TRUE(link.failureFlag());
  link.Close();
  EXPECT_FALSE(bus.AnyPortOpen());
  EXPECT_TRUE(link.failureFlag());  // survives Close
  EXPECT_EQ(link.portNumber(), 3);  // and so does the port number

  // A port held by another program: Open fails, link not open, flag cleared all the same.
  bus.SetHeldElsewhere(3, true);
  EXPECT_FALSE(link.Open(3));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.failureFlag());

  bus.SetHeldElsewhere(3, false);
  EXPECT_FALSE(link.Open(0));  // the number a nameless controller gives: no such port
  EXPECT_TRUE(link.Open(3));
}

}  // namespace
}  // namespace quensel
