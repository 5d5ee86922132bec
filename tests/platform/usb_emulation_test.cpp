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
#include "tests/recording_log.h"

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
  ControllerLink link{clock, devices, ports, DiagnosticLog::Discard()};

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
    return c.WithController([](SimulatedController& s) { return s.traffic(); });
  }
};

TEST_F(UsbEmulation, DiscoveryFindsExactlyTheEmulatedController) {
  testbed->AddPlainTty("ttyS0", 64);
  EmulatedController& controller = Add();

  // The built-in serial port is not listed at all: only ttys below a USB device are.
  const auto usb = devices.PresentDevices();
  ASSERT_TRUE(usb.has_value());
  ASSERT_EQ(usb->size(), 1u);
  EXPECT_EQ((*usb)[0].hardwareIds, (std::vector<std::string>{"USB\\VID_1D7A&PID_3100&REV_0100",
                                                             "USB\\VID_1D7A&PID_3100"}));
  EXPECT_EQ((*usb)[0].friendlyName, "Actuator Controller (COM1)");

  ASSERT_TRUE(link.Discover());
  EXPECT_EQ(link.portNumber(), 1);
  EXPECT_EQ(DevicePathForComNumber(link.portNumber()), controller.nodePath());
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
  EXPECT_EQ(link.portNumber(), 0);  // from the "COM Adapter" case, kept by the last refusal
}

TEST_F(UsbEmulation, NoControllerOrTwoControllersAreNotDiscovered) {
  testbed->AddPlainTty("ttyS0", 64);
  EXPECT_FALSE(link.Discover());
  Add();
  Add();
  ASSERT_EQ(UsbDevices().size(), 2u);
  EXPECT_FALSE(link.Discover());
  EXPECT_EQ(link.portNumber(), 2);  // the second match's number, as discovery leaves it
}

TEST_F(UsbEmulation, OpenConfiguresTheLineAsTheDeviceSeesIt) {
  ControllerOptions options;
  options.ioctlHandler = true;
  EmulatedController& controller = Add(options);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.portNumber()));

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
    const OpenedPort holder = ports.Open(link.portNumber());
    ASSERT_TRUE(holder);
    EXPECT_FALSE(link.Open(link.portNumber()));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.failureFlag());
  }
  EXPECT_TRUE(link.Open(link.portNumber()));
}

// The device side of a restart, quickly: the device leaves the list, its node goes, the
// port that was open reads end of file; then it comes back and opens again.
TEST_F(UsbEmulation, RestartUnplugsTheDeviceAndHangsUpTheOpenPort) {
  ControllerOptions options;
  options.scenario.restartDownMs = 1500;
  EmulatedController& controller = Add(options);
  ASSERT_TRUE(link.Discover());
  ASSERT_TRUE(link.Open(link.portNumber()));
  // A plain descriptor beside the link's watches the line.
  const int watcher = ::open(controller.nodePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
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
  ASSERT_TRUE(link.Open(link.portNumber()));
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
  ASSERT_TRUE(link.Open(link.portNumber()));

  const std::uint64_t start = clock.NowMs();
  ASSERT_TRUE(link.RestartController());
  const std::uint64_t ms = MillisecondsOn(clock, start);
  EXPECT_GT(ms, 13000u);
  EXPECT_LT(ms, 20000u);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_FALSE(link.failureFlag());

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
  ASSERT_TRUE(link.Open(link.portNumber()));

  const std::uint64_t start = clock.NowMs();
  std::thread speeder([&] { FastOnceUnplugged(controller); });
  EXPECT_FALSE(link.RestartController());
  speeder.join();
  const std::uint64_t ms = MillisecondsOn(clock, start);
  EXPECT_GT(ms, 11000u);  // 1000 ms wait + more than 10000 ms of rediscovery
  EXPECT_LT(ms, 16000u);
  EXPECT_FALSE(link.IsOpen());
}

// The restarted unit is known again by its USB serial number and its port path, both, at
// the rediscovery and again on the port opened after the wait. Another unit is sent
// nothing, and the restart fails as if the first never came back.
struct ArrivalCase {
  const char* name;  // for the test's name
  bool firstComesBack;
  std::string firstSerial;
  // Plugged in as a new device (ttyACM1) when the first goes away, or, with `sameTty`,
  // takes the first one's tty during the wait once the first has been found again.
  std::optional<sim::usb::UsbIdentity> other;
  bool sameTty;
  bool restarts;
  std::string logged;  // a part of what the support person reads
};

sim::usb::UsbIdentity WithSerial(const std::string& serial) {
  sim::usb::UsbIdentity identity;
  identity.serial = serial;
  return identity;
}

class UsbRestartIdentity : public UsbEmulation,
                           public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(UsbRestartIdentity, RestartControllerTakesBackOnlyTheUnitRestarted) {
  const ArrivalCase& c = GetParam();
  testing::RecordingLog log;
  ControllerLink logged{clock, devices, ports, log};
  ControllerOptions first;
  first.identity.serial = c.firstSerial;
  first.scenario.comesBackAfterRestart = c.firstComesBack;
  EmulatedController& restarted = Add(first);
  ASSERT_TRUE(logged.Discover());
  ASSERT_TRUE(logged.Open(logged.portNumber()));

  std::atomic<EmulatedController*> standIn{nullptr};
  std::atomic<std::size_t> trafficAtTakeOver{0};
  std::thread plugger([&] {
    if (!c.other) return;
    while (restarted.PluggedIn()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!c.sameTty) {
      ControllerOptions second;
      second.identity = *c.other;
      standIn = &Add(second);
      // The rest of the rediscovery window awaits nothing more.
      clock.SetSpeed(kIdleSpeed);
      return;
    }
    // Back after about 3 s and found again at once; the 10 s wait before the reopen takes
    // about 1 s of real time on the link's clock: take the tty over within it.
    while (!restarted.PluggedIn()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    trafficAtTakeOver = Traffic(restarted).size();
    restarted.TakenOverBy(*c.other, "1-7");
    standIn = &restarted;
  });
  EXPECT_EQ(logged.RestartController(), c.restarts);
  plugger.join();
  EXPECT_EQ(logged.IsOpen(), c.restarts);
  if (c.other) {
    ASSERT_NE(standIn.load(), nullptr);
    const auto traffic = Traffic(*standIn.load());
    const std::size_t since = c.sameTty ? trafficAtTakeOver.load() : 0;
    for (std::size_t i = since; i < traffic.size(); ++i) {
      EXPECT_NE(traffic[i].kind, TrafficEntry::Kind::kRequest) << i;
    }
  }
  const std::string all = ::testing::PrintToString(log.lines);
  EXPECT_NE(all.find(c.logged), std::string::npos) << all;
  if (c.restarts) {
    std::uint16_t value = 0;
    EXPECT_TRUE(logged.ReadRegister(regs::kConditionCode, value));
  }
  logged.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, UsbRestartIdentity,
    ::testing::Values(
        ArrivalCase{"AnotherUnitPluggedInMeanwhile", false, "SIM0001", WithSerial("SIM0002"), false,
                    false,
                    "(USB serial SIM0002 at USB port 1-2) is not the one restarted (USB serial "
                    "SIM0001 at USB port 1-1)"},
        ArrivalCase{"SameSerialNumberAtAnotherPort", false, "SIM0001", WithSerial("SIM0001"), false,
                    false,
                    "(USB serial SIM0001 at USB port 1-2) is not the one restarted (USB serial "
                    "SIM0001 at USB port 1-1)"},
        ArrivalCase{"SameSerialNumberTakesItsTtyDuringTheWait", true, "SIM0001",
                    WithSerial("SIM0001"), true, false,
                    "Opening the controller's port COM1 failed for 10000 ms; last: Opening the "
                    "controller's port COM1 failed: the device there (USB serial SIM0001 at USB "
                    "port 1-7) is not the one restarted (USB serial SIM0001 at USB port 1-1)"},
        ArrivalCase{"NoSerialNumberBackAtTheSamePort", true, "", std::nullopt, false, true, ""}),
    [](const ::testing::TestParamInfo<ArrivalCase>& arrival) {
      return std::string(arrival.param.name);
    });

// The identity read from an open port is that of the USB device above the tty it has open.
TEST_F(UsbEmulation, AnOpenPortTellsTheIdentityOfItsDevice) {
  ControllerOptions noSerial;
  noSerial.identity.serial = "";
  noSerial.portPath = "1-4.2";
  Add();
  Add(noSerial);
  const auto usb = UsbDevices();
  ASSERT_EQ(usb.size(), 2u);
  const DeviceIdentity expected[] = {{"USB serial SIM0001", "USB port 1-1"},
                                     {"", "USB port 1-4.2"}};
  for (int com = 1; com <= 2; ++com) {
    SCOPED_TRACE(com);
    const auto i = static_cast<std::size_t>(com - 1);
    EXPECT_EQ(usb[i].identity, expected[i]);
    OpenedPort port = ports.Open(com);
    ASSERT_TRUE(port);
    EXPECT_EQ(std::move(port).Value()->Identity(), expected[i]);
  }
}

}  // namespace
}  // namespace quensel
