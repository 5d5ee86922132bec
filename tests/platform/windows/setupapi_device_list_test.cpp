// The SetupAPI device list under Wine, with devices registered for each case.
#include "platform/windows/setupapi_device_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/controller_link.h"
#include "platform/windows/comm_serial_port.h"
#include "platform/windows/tick_clock.h"
#include "tests/platform/windows/registered_devices.h"

namespace quensel::windows_platform {
namespace {

using testing::ControllerDevice;
using testing::RegisteredDevice;

std::vector<PresentDevice> ListOrFail() {
  SetupApiDeviceList list;
  auto devices = list.PresentDevices();
  EXPECT_TRUE(devices.has_value());
  return devices.value_or(std::vector<PresentDevice>{});
}

const PresentDevice* FindByName(const std::vector<PresentDevice>& devices,
                                const std::string& name) {
  auto it = std::find_if(devices.begin(), devices.end(),
                         [&](const PresentDevice& d) { return d.friendlyName == name; });
  return it == devices.end() ? nullptr : &*it;
}

TEST(SetupApiDeviceList, ListsARegisteredControllerWithItsIdsAndName) {
  const RegisteredDevice controller(ControllerDevice(L"5&1", 5));
  ASSERT_TRUE(controller.ok());
  const auto devices = ListOrFail();
  const PresentDevice* found = FindByName(devices, "USB Serial Device (COM5)");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->hardwareIds, (std::vector<std::string>{"USB\\VID_1D7A&PID_3100&REV_0100",
                                                          "USB\\VID_1D7A&PID_3100"}));
  // The device instance id tells this unit from another after a restart.
  EXPECT_EQ(found->identity.unit, "USB\\VID_1D7A&PID_3100\\5&1");
}

// The unit who holds a COM number is the one the list names with it: the port opener asks
// this right before and right after it opens the port. (Wine keeps no location paths, so
// the place part is empty here; Windows reports it with SPDRP_LOCATION_PATHS.)
TEST(SetupApiDeviceList, TheUnitHoldingAComNumberIsTheOneListedWithIt) {
  const RegisteredDevice controller(ControllerDevice(L"SIM0001", 5));
  const RegisteredDevice other(ControllerDevice(L"SIM0002", 6));
  ASSERT_TRUE(controller.ok() && other.ok());
  const auto devices = ListOrFail();
  const PresentDevice* found = FindByName(devices, "USB Serial Device (COM5)");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->identity.unit, "USB\\VID_1D7A&PID_3100\\SIM0001");
  EXPECT_EQ(IdentityOfComPort(5).Describe(), found->identity.Describe());
  EXPECT_EQ(IdentityOfComPort(6).unit, "USB\\VID_1D7A&PID_3100\\SIM0002");
  EXPECT_EQ(IdentityOfComPort(7).Describe(), "no identity");
}

// Two devices that both name COM5 vouch for neither.
TEST(SetupApiDeviceList, AComNumberNamedTwiceHasNoIdentity) {
  const RegisteredDevice first(ControllerDevice(L"SIM0001", 5));
  const RegisteredDevice second(ControllerDevice(L"SIM0002", 5));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(IdentityOfComPort(5).Describe(), "no identity");
}

TEST(SetupApiDeviceList, NamesComeBackAsUtf8) {
  const RegisteredDevice device({L"USB\\VID_0403&PID_6001",
                                 L"A1",
                                 {L"USB\\VID_0403&PID_6001"},
                                 L"Ger\u00e4t \u00fcber USB (COM12)",
                                 L"COM12"});
  ASSERT_TRUE(device.ok());
  EXPECT_NE(FindByName(ListOrFail(),
                       "Ger\xc3\xa4t \xc3\xbc"
                       "ber USB (COM12)"),
            nullptr);
}

TEST(SetupApiDeviceList, APropertyLongerThanItsBufferReadsAsEmpty) {
  // 600 UTF-16 units do not fit the 1024-byte property buffer.
  const std::wstring longId = L"USB\\VID_1D7A&PID_3100&REV_0100" + std::wstring(570, L'X');
  const RegisteredDevice device(
      {L"USB\\VID_1D7A&PID_3100", L"long", {longId}, L"Long Id (COM7)", L"COM7"});
  ASSERT_TRUE(device.ok());
  const PresentDevice* found = FindByName(ListOrFail(), "Long Id (COM7)");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->hardwareIds.empty());
}

// Discover through the real list: which devices are present, what it gives.
struct DiscoverCase {
  const char* name;
  std::vector<RegisteredDevice::Properties> devices;
  bool found;
  std::int32_t portNumber;  // after Discover; 0 when it never stored one
};

class DiscoverOnWindows : public ::testing::TestWithParam<DiscoverCase> {};

TEST_P(DiscoverOnWindows, FindsExactlyOneController) {
  const DiscoverCase& c = GetParam();
  std::vector<std::unique_ptr<RegisteredDevice>> present;
  for (const auto& properties : c.devices) {
    present.push_back(std::make_unique<RegisteredDevice>(properties));
    ASSERT_TRUE(present.back()->ok());
  }
  TickClock clock;
  SetupApiDeviceList devices;
  CommSerialPortOpener ports;
  ControllerLink link(clock, devices, ports, DiagnosticLog::Discard());
  EXPECT_EQ(link.Discover(), c.found);
  EXPECT_EQ(link.portNumber(), c.portNumber);
  EXPECT_FALSE(link.IsOpen());
}

RegisteredDevice::Properties OtherVendor() {
  return {L"USB\\VID_0403&PID_6001",
          L"FT1",
          {L"USB\\VID_0403&PID_6001&REV_0600", L"USB\\VID_0403&PID_6001"},
          L"USB Serial Port (COM3)",
          L"COM3"};
}

RegisteredDevice::Properties WithoutFriendlyName() {
  auto p = ControllerDevice(L"noname", 9);
  p.friendlyName.clear();
  return p;
}

RegisteredDevice::Properties LowerCaseId() {
  return {L"USB\\VID_1D7A&PID_3100",
          L"lower",
          {L"usb\\vid_1d7a&pid_3100&rev_0100"},
          L"Lower (COM4)",
          L"COM4"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoverOnWindows,
    ::testing::Values(
        DiscoverCase{"none", {}, false, 0},
        DiscoverCase{"only_other_devices", {OtherVendor()}, false, 0},
        DiscoverCase{"one", {ControllerDevice(L"5&1", 5)}, true, 5},
        DiscoverCase{"one_among_others", {OtherVendor(), ControllerDevice(L"5&1", 12)}, true, 12},
        DiscoverCase{"lower_case_id_does_not_match", {LowerCaseId()}, false, 0},
        DiscoverCase{"no_friendly_name_gives_port_0", {WithoutFriendlyName()}, true, 0},
        // Both store their number; which is met second depends on the list's order.
        DiscoverCase{"two", {ControllerDevice(L"5&1", 5), ControllerDevice(L"5&2", 5)}, false, 5}),
    [](const ::testing::TestParamInfo<DiscoverCase>& test) {
      return std::string(test.param.name);
    });

}  // namespace
}  // namespace quensel::windows_platform
