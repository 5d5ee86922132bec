// The real Linux layers (libudev device list, termios port) against the controller
// emulated as a USB CDC-ACM device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "data/register_map.h"
#include "fast_forward_clock.h"
#include "link/controller_link.h"
#include "platform/linux/com_port_rule.h"
#include "platform/linux/termios_serial_port.h"
#include "platform/linux/udev_device_list.h"
#include "pty_fixture.h"
#include "sim/usb/usb_testbed.h"

namespace quensel {
namespace {

using linux_platform::DevicePathForComNumber;
using sim::SimulatedController;
using sim::TrafficEntry;
using sim::usb::ControllerOptions;
using sim::usb::EmulatedController;
using sim::usb::UsbTestbed;
using testing_support::MillisecondsSince;

std::uint64_t MillisecondsOn(Clock& clock, std::uint64_t startMs) {
  return clock.NowMs() - startMs;
}

// How much faster than real time the link's clock runs through a wait in which the
// machine has nothing more to do.
constexpr std::uint64_t kIdleSpeed = 5;

class UsbEmulation : public ::testing::Test {
 protected:
  // Declared first, destroyed last: every port below is closed before the testbed goes.
  std::unique_ptr<UsbTestbed> testbed = std::make_unique<UsbTestbed>();
  // The restart's waits: a second of each for real, the kernel's time to unplug the device
  // and plug it in again; the rest skipped.
  testing_support::FastForwardClock clock{1000};
  linux_platform::UdevDeviceList devices;
  linux_platform::TermiosSerialPortOpener ports;
  ControllerLink link{clock, devices, ports};

  EmulatedController& Add(ControllerOptions options = {}) {
    EmulatedController* c = testbed->AddController(std::move(options));
    if (c == nullptr) throw std::runtime_error("no emulated controller");
    return *c;
  }
  std::vector<PresentDevice> UsbDevices() {
    std::vector<PresentDevice> out;
    const auto all = devices.PresentDevices();
    if (!all) return out;
    for (const auto& d : *all) {
      if (!d.hardwareIds.empty()) out.push_back(d);
    }
    return out;
  }
  // Once the device has left, nothing comes back: the rediscovery window need not pass in
  // real time.
  void FastOnceUnplugged(EmulatedController& controller) {
    while (controller.PluggedIn()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.SetSpeed(kIdleSpeed);
  }
  static std::vector<TrafficEntry> Traffic(EmulatedController& c) {
    return c.WithController([](SimulatedController& s) { return s.Traffic(); });
  }
};

TEST_F(UsbEmulation, DiscoveryFindsExactlyTheEmulatedController) {
  testbed->AddPlainTty("ttyS0", 64);
  EmulatedController& controller = Add();

  const auto all = devices.PresentDevices();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  const auto usb = UsbDevices();
  ASSERT_EQ(usb.size(), 1u);
  EXPECT_EQ(usb[0].hardwareIds, (std::vector<std::string>{"USB\\VID_1D7A&PID_3100&REV_0100",
                                                          "USB\\VID_1D7A&PID_3100"}));
  EXPECT_EQ(usb[0].friendlyName, "Actuator Controller (COM1)");

  ASSERT_TRUE(link.Discover());
  EXPECT_EQ(link.PortNumber(), 1);
  EXPECT_EQ(DevicePathForComNumber(link.PortNumber()), controller.NodePath());
}

TEST_F(UsbEmulation, IdsAndNameFollowTheUsbDevice) {
  const struct {
    std::uint16_t vendor, product, revision;
    const char* productString;
    std::vector<std::string> ids;
    const char* name;
    bool discovered;
  } cases[] = {
      {0x1D7A,
       0x3100,
       0x0203,
       "Actuator Controller",
       {"USB\\VID_1D7A&PID_3100&REV_0203", "USB\\VID_1D7A&PID_3100"},
       "Actuator Controller (COM1)",
       true},
      {0x1D7A,
       0x3100,
       0x0100,
       "",
       {"USB\\VID_1D7A&PID_3100&REV_0100", "USB\\VID_1D7A&PID_3100"},
       "USB Serial Device (COM1)",
       true},
      // The first "COM" in the name is the product's: discovery cuts no number from it.
      {0x1D7A,
       0x3100,
       0x0100,
       "COM Adapter",
       {"USB\\VID_1D7A&PID_3100&REV_0100", "USB\\VID_1D7A&PID_3100"},
       "COM Adapter (COM1)",
       true},
      {0x0403,
       0x6001,
       0x0600,
       "FT232R USB UART",
       {"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001"},
       "FT232R USB UART (COM1)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testbed.reset();
    testbed = std::make_unique<UsbTestbed>();
    ControllerOptions options;
    options.identity.vendorId = c.vendor;
    options.identity.productId = c.product;
    options.identity.bcdDevice = c.revision;
    options.identity.product = c.productString;
    Add(options);
    const auto usb = UsbDevices();
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].hardwareIds, c.ids);
    EXPECT_EQ(usb[0].friendlyName, c.name);
    EXPECT_EQ(link.Discover(), c.discovered);
  }
  EXPECT_EQ(link.PortNumber(), 0);  // from the "COM Adapter" case, kept by the last refusal
}

TEST_F(UsbEmulation, NoControllerOrTwoControllersAreNotDiscovered) {
  testbed->AddPlainTty("ttyS0", 64);
  EXPECT_FALSE(link.Discover());
  Add();
  Add();
  ASSERT_EQ(UsbDevices().size(), 2u);
  EXPECT_FALSE(link.Discover());
  EXPECT_EQ(link.PortNumber(), 2);  // the second match's number, as discovery leaves it
}

TEST_F(UsbEmulation, OpenConfiguresTheLineAsTheDeviceSeesIt) {
  ControllerOptions options;
  options.ioctlHandler = true;
  EmulatedController& controller = Add(options);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.PortNumber()));

  const auto settings = controller.LineSettings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(cfgetispeed(&*settings), B115200);
  EXPECT_EQ(cfgetospeed(&*settings), B115200);
  EXPECT_EQ(settings->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings->c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings->c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
  EXPECT_EQ(settings->c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings->c_oflag & OPOST, 0u);

  const auto lines = controller.Lines();
  ASSERT_TRUE(lines.has_value());
  EXPECT_FALSE(lines->dtr);
  EXPECT_TRUE(lines->rts);
  EXPECT_TRUE(lines->exclusive);

  std::uint16_t value = 0;
  ASSERT_TRUE(link.ReadRegister(regs::kConditionCode, value));
  EXPECT_EQ(value, controller.WithController(
                       [](SimulatedController& c) { return c.Register(regs::kConditionCode); }));
  link.Close();
  EXPECT_FALSE(controller.Lines()->exclusive);
}

TEST_F(UsbEmulation, SecondOpenFailsWhileTheFirstHoldsThePort) {
  Add();
  ASSERT_TRUE(link.Discover());
  {
    const OpenedPort holder = ports.Open(link.PortNumber());
    ASSERT_TRUE(holder);
    EXPECT_FALSE(link.Open(link.PortNumber()));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.FailureFlag());
  }
  EXPECT_TRUE(link.Open(link.PortNumber()));
}

// The device side of a restart, quickly: the device leaves the list, its node goes, the
// port that was open reads end of file; then it comes back and opens again.
TEST_F(UsbEmulation, RestartUnplugsTheDeviceAndHangsUpTheOpenPort) {
  ControllerOptions options;
  options.scenario.restartDownMs = 1500;
  EmulatedController& controller = Add(options);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.PortNumber()));
  // A plain descriptor beside the link's watches the line.
  const int watcher = ::open(controller.NodePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watcher, 0);

  ASSERT_TRUE(link.WriteRegister(regs::kControlWord, regs::kControlRestartMode));
  ASSERT_TRUE(link.WriteRegister(regs::kRestartCommand, regs::kRestartCommandValue));
  pollfd p{watcher, POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 2000), 0);
  EXPECT_NE(p.revents & POLLHUP, 0);
  char byte = 0;
  EXPECT_LE(::read(watcher, &byte, 1), 0);
  ::close(watcher);

  EXPECT_FALSE(controller.PluggedIn());
  EXPECT_TRUE(UsbDevices().empty());
  EXPECT_FALSE(link.Discover());
  link.Close();
  EXPECT_FALSE(ports.Open(controller.ComNumber()));

  const auto start = std::chrono::steady_clock::now();
  while (!link.Discover() && MillisecondsSince(start) < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(controller.PluggedIn());
  ASSERT_TRUE(link.Open(link.PortNumber()));
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadRegister(regs::kConditionCode, value));
}

// RestartController over the real device: 1000 ms wait, the controller back after 3 s of
// real time, the 10000 ms wait, then Open. About 13 s on the link's clock, 5 s of them
// real; the upper bound leaves room for a loaded machine.
TEST_F(UsbEmulation, RestartControllerFindsTheControllerAgainAndReopens) {
  ControllerOptions options;
  options.scenario.restartDownMs = 3000;
  options.ioctlHandler = true;  // the reopened port must get its lines set again
  EmulatedController& controller = Add(options);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.PortNumber()));

  const std::uint64_t start = clock.NowMs();
  ASSERT_TRUE(link.RestartController());
  const std::uint64_t ms = MillisecondsOn(clock, start);
  EXPECT_GT(ms, 13000u);
  EXPECT_LT(ms, 20000u);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_FALSE(link.FailureFlag());

  const auto traffic = Traffic(controller);
  std::optional<std::uint64_t> down, back;
  for (const auto& e : traffic) {
    if (e.kind == TrafficEntry::Kind::kRestart) down = e.timeMs;
    if (e.kind == TrafficEntry::Kind::kBack) back = e.timeMs;
  }
  ASSERT_TRUE(down && back);
  EXPECT_GE(*back - *down, 3000u);
  EXPECT_LT(*back - *down, 3500u);

  const auto lines = controller.Lines();
  ASSERT_TRUE(lines.has_value());
  EXPECT_FALSE(lines->dtr);
  EXPECT_TRUE(lines->rts);
  std::uint16_t value = 0;
  EXPECT_TRUE(link.ReadRegister(regs::kConditionCode, value));
}

TEST_F(UsbEmulation, RestartControllerFailsWhenTheControllerNeverComesBack) {
  ControllerOptions options;
  options.scenario.comesBackAfterRestart = false;
  EmulatedController& controller = Add(options);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.PortNumber()));

  const std::uint64_t start = clock.NowMs();
  std::thread speeder([&] { FastOnceUnplugged(controller); });
  EXPECT_FALSE(link.RestartController());
  speeder.join();
  const std::uint64_t ms = MillisecondsOn(clock, start);
  EXPECT_GT(ms, 11000u);  // 1000 ms wait + more than 10000 ms of rediscovery
  EXPECT_LT(ms, 16000u);
  EXPECT_FALSE(link.IsOpen());
}

// A second unit plugged in while the first is away restarting is told apart by its USB
// serial number: the rediscovery never takes it, so it is sent nothing, and the restart
// fails as if the first never came back.
TEST_F(UsbEmulation, RestartControllerRefusesAnotherUnitPluggedInMeanwhile) {
  ControllerOptions first;
  first.scenario.comesBackAfterRestart = false;
  EmulatedController& away = Add(first);
  ASSERT_TRUE(link.Discover());
  EXPECT_EQ(link.ControllerIdentity(), "USB serial SIM0001");
  ASSERT_TRUE(link.Open(link.PortNumber()));

  std::atomic<EmulatedController*> standIn{nullptr};
  std::thread plugger([&] {
    while (away.PluggedIn()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ControllerOptions second;
    second.identity.serial = "SIM0002";
    standIn = &Add(second);
    // The rest of the rediscovery window awaits nothing more.
    clock.SetSpeed(kIdleSpeed);
  });
  EXPECT_FALSE(link.RestartController());
  plugger.join();
  EXPECT_FALSE(link.IsOpen());
  ASSERT_NE(standIn.load(), nullptr);
  EXPECT_TRUE(Traffic(*standIn.load()).empty());
}

}  // namespace
}  // namespace quensel
