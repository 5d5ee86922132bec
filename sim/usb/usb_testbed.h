#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/controller_usb.h"
#include "sim/listed_controller.h"
#include "sim/pty_runner.h"
#include "sim/simulated_controller.h"

// The simulated controller as the system sees the real one: a USB CDC-ACM device
// (idVendor 1d7a, idProduct 3100) whose tty is /dev/ttyACM<k>, in a umockdev testbed.
// Programs see the testbed when they run under the umockdev preload (see preload.h);
// the real udev and termios layers then find and open the emulated device unchanged.

using UMockdevTestbed = struct _UMockdevTestbed;
using UMockdevIoctlBase = struct _UMockdevIoctlBase;

namespace quensel::sim::usb {

struct UsbIdentity {
  std::uint16_t vendorId = protocol::kUsbVendorId;
  std::uint16_t productId = protocol::kUsbProductId;
  std::uint16_t bcdDevice = kDeviceRelease;
  std::string manufacturer = "ZLK";
  std::string product = "Actuator Controller";
  std::string serial = "SIM0001";  // empty: the device has no serial number
};

// The modem lines and exclusive flag that the tool set on the device, as the device sees
// them. Known only with the ioctl handler attached.
struct ModemLines {
  bool dtr = true;  // a freshly opened port raises both lines
  bool rts = true;
  bool exclusive = false;
};

struct ControllerOptions {
  Scenario scenario;
  UsbIdentity identity;
  // Where the device is plugged in: its USB port path ("1-3"); empty for "1-<k+1>" where
  // its tty is ttyACM<k>.
  std::string portPath;
  // Routes the node's ioctls through this process so that DTR, RTS and TIOCEXCL can be
  // watched. It also routes every read and write through the testbed (about 1 ms per
  // call), so leave it off unless those lines are under test.
  bool ioctlHandler = false;
};

class UsbTestbed;

// One emulated controller: the USB device, its CDC-ACM interface bound to cdc_acm and the
// tty ttyACM<k>, with a simulated controller behind the tty. The controller's restart
// removes the device (it leaves the device list, and the open port reads end of file)
// and adds it again when the controller is back.
class EmulatedController {
 public:
  ~EmulatedController();
  EmulatedController(const EmulatedController&) = delete;
  EmulatedController& operator=(const EmulatedController&) = delete;

  const std::string& nodePath() const { return nodePath_; }  // "/dev/ttyACM<k>"
  int ComNumber() const { return index_ + 1; }               // by the COM<n> <-> ttyACM<n-1> rule
  PtyRunner& runner() { return *runner_; }
  bool PluggedIn() const;                   // present in the testbed right now
  std::optional<ModemLines> Lines() const;  // nullopt without the ioctl handler
  // Every change of the lines since the last call, with its steady-clock time (ms).
  std::vector<std::pair<std::uint64_t, ModemLines>> TakeLineChanges();
  std::optional<termios> LineSettings() const { return runner_->LineSettings(); }
  const std::string& portPath() const { return portPath_; }
  // Another USB device takes this tty: the device is unplugged and one with `identity` at
  // `portPath` is plugged in, and the kernel gives it the same ttyACM<k>. The simulated
  // controller behind the line stays; what reaches it from now on reached the other unit.
  // Also when the device comes back after a restart. Nothing happens while it is away.
  void TakenOverBy(const UsbIdentity& identity, const std::string& portPath);

  template <typename F>
  decltype(auto) WithController(F&& f) {
    return runner_->WithController(std::forward<F>(f));
  }

 private:
  friend class UsbTestbed;
  EmulatedController(UsbTestbed& testbed, int index, ControllerOptions options);
  std::string DevicePath() const;  // sysfs path of the USB device, from portPath_
  std::string Record(bool withNode) const;
  void PlugIn(const std::string& slavePath);  // runner thread (or Start), testbed locked
  void Unplug();
  static int HandleIoctl(UMockdevIoctlBase* handler, void* client, void* self);
  static void ClientConnected(UMockdevIoctlBase* handler, void* client, void* self);

  UsbTestbed& testbed_;
  const int index_;
  const std::string nodePath_;
  ControllerOptions options_;
  std::string portPath_;
  std::string slavePath_;  // of the line it is plugged in with
  bool nodeEverCreated_ = false;
  bool pluggedIn_ = false;
  std::string ptymapLink_;
  UMockdevIoctlBase* handler_ = nullptr;
  mutable std::mutex linesMutex_;
  ModemLines lines_;
  std::vector<std::pair<std::uint64_t, ModemLines>> lineChanges_;
  std::unique_ptr<PtyRunner> runner_;
};

// A umockdev testbed holding any number of emulated controllers (ttyACM0, ttyACM1, ...).
// Creating it points UMOCKDEV_DIR of this process at its directory; destroying it stops
// the controllers and removes the directory. Close every port on the emulated devices
// before destroying it: with an ioctl handler attached, a client that still holds the
// node waits for the testbed forever.
class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Adds and starts a controller; nullptr when its line could not be made.
  EmulatedController* AddController(ControllerOptions options = {});
  // A tty without a USB device above it (a built-in serial port such as ttyS0).
  void AddPlainTty(const std::string& name, int minor);
  EmulatedController& controller(int index) {
    return *controllers_.at(static_cast<std::size_t>(index));
  }
  int ControllerCount() const { return static_cast<int>(controllers_.size()); }
  const std::string& rootDir() const { return rootDir_; }

 private:
  friend class EmulatedController;
  UMockdevTestbed* testbed_ = nullptr;
  std::string rootDir_;
  std::recursive_mutex mutex_;  // umockdev calls come from every controller's runner
  std::vector<std::unique_ptr<EmulatedController>> controllers_;
};

}  // namespace quensel::sim::usb
