/*
 * Builds a umockdev testbed in which each simulated controller appears as a USB CDC-ACM device
 * with a ttyACM node. UsbTestbed owns the testbed and its controllers; each EmulatedController's
 * PtyRunner calls PlugIn when its line comes up and Unplug when it goes down. PlugIn adds the
 * sysfs records, links the node to the runner's pty, and writes the .ptymap link that the fstat
 * preload reads. All umockdev calls go through the testbed's recursive mutex, so PlugIn and
 * TakenOverBy can call Unplug while they already hold it. With the optional ioctl handler,
 * modem-line ioctls are answered here and logged, and every other ioctl is passed on to the pty.
 */
#include "sim/usb/usb_testbed.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace quensel::sim::usb {

namespace {

// Where the emulated devices sit in sysfs: a USB 2 port of an xHCI controller.
constexpr const char* kHostController = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
// Major number of every ttyACM node; the minor is the controller index, so ttyACM1 gets 166:1 in
// the record and in the .ptymap link.
constexpr int kAcmMajor = 166;

// Four lowercase hex digits with leading zeros, as sysfs shows USB ids: 0x1d7a gives "1d7a". Five
// bytes hold the largest 16-bit value plus the terminator.
std::string Hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// Device properties in the umockdev record format keep a line each; a value with a line
// break would start a new record line.
std::string OneLine(std::string text) {
  // "a\nb" becomes "a b", so a multi-line manufacturer string cannot inject a new record line.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

// Index 2 without a portPath gives node /dev/ttyACM2 and port "1-3". portPath_ is read from
// options_, which is initialised before it.
EmulatedController::EmulatedController(UsbTestbed& testbed, int index, ControllerOptions options)
    : testbed_(testbed),
      index_(index),
      nodePath_("/dev/ttyACM" + std::to_string(index)),
      options_(std::move(options)),
      portPath_(options_.portPath.empty() ? "1-" + std::to_string(index + 1) : options_.portPath) {}

// The runner is stopped first, so no PlugIn or Unplug from its thread can run while the handler is
// being torn down.
EmulatedController::~EmulatedController() {
  if (runner_) runner_->Stop();
  if (handler_ != nullptr) {
    // No ioctl may reach this object once it is gone.
    g_signal_handlers_disconnect_by_data(handler_, this);
    std::lock_guard lock(testbed_.mutex_);
    umockdev_testbed_detach_ioctl(testbed_.testbed_, nodePath_.c_str(), nullptr);
    g_object_unref(handler_);
  }
}

std::string EmulatedController::DevicePath() const {
  return std::string(kHostController) + "/" + portPath_;
}

// For index 0 at port "1-1", this gives three records: the device /devices/.../usb1/1-1, its
// interface 1-1:1.0, and 1-1:1.0/tty/ttyACM0. substr(4) drops the leading "/sys" because record
// paths start at /devices. DEVNUM is index+2, so index 0 reports 002.
std::string EmulatedController::Record(bool withNode) const {
  const UsbIdentity& id = options_.identity;
  const std::string usbDevice = DevicePath();
  const std::string& port = portPath_;
  const std::string interface = usbDevice + "/" + port + ":1.0";
  const std::string tty = "ttyACM" + std::to_string(index_);
  const std::string busDevnum = std::to_string(index_ + 2);
  char productKey[32];
  // Unpadded hex, so the default identity gives "1d7a/3100/<release>" in the PRODUCT key.
  std::snprintf(productKey, sizeof productKey, "%x/%x/%x", id.vendorId, id.productId, id.bcdDevice);
  std::string r;
  // The USB device.
  r += "P: " + usbDevice.substr(4) + "\n";
  r += "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n";
  r += "E: PRODUCT=" + std::string(productKey) + "\n";
  r += "E: BUSNUM=001\nE: DEVNUM=00" + busDevnum + "\n";
  r += "A: idVendor=" + Hex4(id.vendorId) + "\n";
  r += "A: idProduct=" + Hex4(id.productId) + "\n";
  r += "A: bcdDevice=" + Hex4(id.bcdDevice) + "\n";
  r += "A: manufacturer=" + OneLine(id.manufacturer) + "\n";
  r += "A: product=" + OneLine(id.product) + "\n";
  if (!id.serial.empty()) r += "A: serial=" + OneLine(id.serial) + "\n";
  r += "A: bDeviceClass=02\nA: bNumInterfaces= 2\nA: bConfigurationValue=1\n";
  r += "A: busnum=1\nA: devnum=" + busDevnum + "\nA: speed=12\n";
  r += "\n";
  // Its communication interface, bound to the CDC-ACM driver.
  r += "P: " + interface.substr(4) + "\n";
  r += "E: DEVTYPE=usb_interface\nE: DRIVER=cdc_acm\nE: SUBSYSTEM=usb\n";
  r += "E: PRODUCT=" + std::string(productKey) + "\nE: INTERFACE=2/2/1\n";
  r += "A: bInterfaceClass=02\nA: bInterfaceSubClass=02\nA: bInterfaceProtocol=01\n";
  r += "A: bInterfaceNumber=00\nA: bNumEndpoints=01\n";
  r += "L: driver=../../../../../../bus/usb/drivers/cdc_acm\n";
  r += "\n";
  // The tty. Only a record with an "N:" line makes umockdev create the node (with a pty
  // of its own, which is then pointed at the runner's line); umockdev refuses a second
  // "N:" for the same node, so a device plugged in again comes without it.
  r += "P: " + interface.substr(4) + "/tty/" + tty + "\n";
  if (withNode) r += "N: " + tty + "\n";
  r += "E: DEVNAME=/dev/" + tty + "\nE: SUBSYSTEM=tty\n";
  r += "E: MAJOR=" + std::to_string(kAcmMajor) + "\nE: MINOR=" + std::to_string(index_) + "\n";
  r += "A: dev=" + std::to_string(kAcmMajor) + ":" + std::to_string(index_) + "\n";
  r += "L: device=../../../" + port + ":1.0\n";
  return r;
}

// Re-plugging first removes the old records, because a second add of the same paths would
// otherwise run while the old device was still present.
void EmulatedController::PlugIn(const std::string& slavePath) {
  std::lock_guard lock(testbed_.mutex_);
  if (pluggedIn_) Unplug();
  slavePath_ = slavePath;
  const bool withNode = !nodeEverCreated_;
  GError* error = nullptr;
  // On failure pluggedIn_ stays false and no links are made, so a later Unplug does nothing.
  if (!umockdev_testbed_add_from_string(testbed_.testbed_, Record(withNode).c_str(), &error)) {
    std::fprintf(stderr, "quensel: cannot add the emulated device: %s\n",
                 error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
    return;
  }
  if (withNode) {
    nodeEverCreated_ = true;
    // umockdev's own pty stays unused; keep programs started from here from inheriting it.
    const int umockdevMaster = umockdev_testbed_get_dev_fd(testbed_.testbed_, nodePath_.c_str());
    if (umockdevMaster >= 0) ::fcntl(umockdevMaster, F_SETFD, FD_CLOEXEC);
  }
  // Point the node at the runner's line, and let the preload present that pty with the
  // device number of the tty.
  const std::string link = testbed_.rootDir_ + nodePath_;
  ::unlink(link.c_str());
  if (::symlink(slavePath.c_str(), link.c_str()) != 0) {
    std::perror("quensel: cannot point the emulated node at its line");
  }
  // For slave /dev/pts/5, the link is named _dev_pts_5 and points to "166:<index>", which is the
  // key and value the fstat preload looks up.
  std::string mapped = slavePath;
  for (char& c : mapped) {
    if (c == '/') c = '_';
  }
  ptymapLink_ = testbed_.rootDir_ + "/dev/.ptymap/" + mapped;
  ::unlink(ptymapLink_.c_str());
  const std::string devNumber = std::to_string(kAcmMajor) + ":" + std::to_string(index_);
  // If the link could not be made, the path is forgotten so Unplug does not unlink a name that is
  // not this controller's.
  if (::symlink(devNumber.c_str(), ptymapLink_.c_str()) != 0) ptymapLink_.clear();
  pluggedIn_ = true;
}

// Unplug must run before portPath_ changes, because it derives the sysfs paths to remove from the
// current port. When the device is away, only the identity and port are stored, and the runner's
// next PlugIn uses them.
void EmulatedController::TakenOverBy(const UsbIdentity& identity, const std::string& portPath) {
  std::lock_guard lock(testbed_.mutex_);
  const bool wasIn = pluggedIn_;
  Unplug();
  options_.identity = identity;
  portPath_ = portPath;
  if (wasIn) PlugIn(slavePath_);
}

// Both PlugIn and TakenOverBy call this while already holding the recursive mutex.
void EmulatedController::Unplug() {
  std::lock_guard lock(testbed_.mutex_);
  if (!pluggedIn_) return;
  const std::string interface = DevicePath() + "/" + portPath_ + ":1.0";
  const std::string tty = interface + "/tty/ttyACM" + std::to_string(index_);
  // Children before their parent: removing a parent leaves its children's links behind.
  umockdev_testbed_remove_device(testbed_.testbed_, tty.c_str());
  umockdev_testbed_remove_device(testbed_.testbed_, interface.c_str());
  umockdev_testbed_remove_device(testbed_.testbed_, DevicePath().c_str());
  if (!ptymapLink_.empty()) ::unlink(ptymapLink_.c_str());
  ptymapLink_.clear();
  pluggedIn_ = false;
}

bool EmulatedController::PluggedIn() const {
  std::lock_guard lock(testbed_.mutex_);
  return pluggedIn_;
}

std::optional<ModemLines> EmulatedController::Lines() const {
  // handler_ is set only in AddController and does not change afterwards, so it is checked without
  // the lock.
  if (handler_ == nullptr) return std::nullopt;
  std::lock_guard lock(linesMutex_);
  return lines_;
}

std::vector<std::pair<std::uint64_t, ModemLines>> EmulatedController::TakeLineChanges() {
  std::lock_guard lock(linesMutex_);
  // Leaves the list empty, so each change is returned by exactly one call.
  return std::exchange(lineChanges_, {});
}

// Opening a tty raises DTR and RTS and leaves it shared, whatever the last user set.
void EmulatedController::ClientConnected(UMockdevIoctlBase*, void*, void* selfPointer) {
  // Resets to ModemLines defaults (DTR and RTS up, not exclusive) and logs this even when nothing
  // differs, so each open shows up in TakeLineChanges.
  auto* self = static_cast<EmulatedController*>(selfPointer);
  std::lock_guard lock(self->linesMutex_);
  self->lines_ = ModemLines{};
  self->lineChanges_.emplace_back(PtyRunner::NowMs(), self->lines_);
}

// Runs on umockdev's worker thread for every ioctl the tool makes on the node.
int EmulatedController::HandleIoctl(UMockdevIoctlBase*, void* clientPointer, void* selfPointer) {
  auto* client = static_cast<UMockdevIoctlClient*>(clientPointer);
  auto* self = static_cast<EmulatedController*>(selfPointer);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  // Resolves the int the client's argument points to. With write set, it copies value out
  // (TIOCMGET); otherwise it hands the client's int to apply. An unreadable pointer completes with
  // EFAULT.
  auto completeWithInt = [client](bool write, int value, auto&& apply) {
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
    if (data == nullptr) {
      if (error != nullptr) g_error_free(error);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    auto* arg = reinterpret_cast<int*>(data->data);
    if (write) {
      *arg = value;
    } else {
      apply(*arg);
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(data);
  };
  std::unique_lock lock(self->linesMutex_);
  ModemLines& lines = self->lines_;
  // A snapshot taken before any case changes the lines; noteChange logs an entry only if DTR, RTS
  // or the exclusive flag now differs from it.
  const ModemLines before = lines;
  auto noteChange = [&] {
    if (before.dtr != lines.dtr || before.rts != lines.rts || before.exclusive != lines.exclusive) {
      self->lineChanges_.emplace_back(PtyRunner::NowMs(), lines);
    }
  };
  // CTS, DSR and CD are always reported up. With DTR up and RTS down, the result is
  // TIOCM_DTR|TIOCM_CTS|TIOCM_DSR|TIOCM_CD.
  auto currentBits = [&lines] {
    return (lines.dtr ? TIOCM_DTR : 0) | (lines.rts ? TIOCM_RTS : 0) | TIOCM_CTS | TIOCM_DSR |
           TIOCM_CD;
  };
  switch (request) {
    case TIOCEXCL:
    case TIOCNXCL:
      lines.exclusive = request == TIOCEXCL;
      noteChange();
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    case TIOCMGET:
      completeWithInt(true, currentBits(), [](int) {});
      return TRUE;
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET:
      // TIOCMSET replaces both lines from the bits. TIOCMBIS raises and TIOCMBIC lowers only the
      // lines whose bits are present, so TIOCMBIC with TIOCM_RTS leaves DTR unchanged.
      completeWithInt(false, 0, [&](int bits) {
        const bool set = request != TIOCMBIC;
        if (request == TIOCMSET) {
          lines.dtr = (bits & TIOCM_DTR) != 0;
          lines.rts = (bits & TIOCM_RTS) != 0;
          return;
        }
        if (bits & TIOCM_DTR) lines.dtr = set;
        if (bits & TIOCM_RTS) lines.rts = set;
      });
      noteChange();
      return TRUE;
    default:
      break;
  }
  // Released before the pty call, so Lines and TakeLineChanges are not held up while it runs.
  lock.unlock();
  // Everything else acts on the pty itself, as it would without the handler.
  int clientErrno = 0;
  GError* error = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &clientErrno, &error);
  // If umockdev itself could not run the request, the client gets EIO; otherwise it gets the pty's
  // own result and errno.
  if (error != nullptr) {
    g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  umockdev_ioctl_client_complete(client, result, clientErrno);
  return TRUE;
}

UsbTestbed::UsbTestbed() {
  testbed_ = umockdev_testbed_new();
  if (testbed_ == nullptr) throw std::runtime_error("cannot create the umockdev testbed");
  // The root directory is copied because the string umockdev returns is owned by the caller and
  // freed here.
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  rootDir_ = root;
  g_free(root);
}

UsbTestbed::~UsbTestbed() {
  // All runners are stopped before any controller is destroyed, so no runner thread is still
  // adding or removing devices in the shared testbed.
  for (auto& c : controllers_) c->runner().Stop();
  controllers_.clear();
  // Removes the directory and unsets UMOCKDEV_DIR.
  g_object_unref(testbed_);
}

// Name "ttyS0" with minor 64 gives a record for /dev/ttyS0 with dev=4:64. A failure is only
// reported, not thrown.
void UsbTestbed::AddPlainTty(const std::string& name, int minor) {
  const std::string record = "P: /devices/platform/serial8250/tty/" + name + "\n" +
                             "E: DEVNAME=/dev/" + name + "\nE: SUBSYSTEM=tty\n" +
                             "E: MAJOR=4\nE: MINOR=" + std::to_string(minor) + "\n" +
                             "A: dev=4:" + std::to_string(minor) + "\n";
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    std::fprintf(stderr, "quensel: cannot add %s: %s\n", name.c_str(),
                 error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
  }
}

EmulatedController* UsbTestbed::AddController(ControllerOptions options) {
  // The index is the count before adding, so the first controller is ttyACM0.
  const int index = ControllerCount();
  auto controller =
      std::unique_ptr<EmulatedController>(new EmulatedController(*this, index, std::move(options)));
  EmulatedController& c = *controller;
  PtyRunner::Hooks hooks;
  // The hooks keep a reference to the heap object, which stays valid when controllers_ grows and
  // moves its unique_ptrs.
  hooks.lineUp = [&c](const std::string& slavePath) { c.PlugIn(slavePath); };
  hooks.lineDown = [&c] { c.Unplug(); };
  c.runner_ = std::make_unique<PtyRunner>(c.options_.scenario, std::move(hooks));
  {
    std::lock_guard lock(mutex_);
    // Stored before Start, because Start may already call lineUp and so PlugIn, which needs the
    // testbed; a failed Start removes the controller again and destroys it.
    controllers_.push_back(std::move(controller));
  }
  if (!c.runner_->Start()) {
    std::lock_guard lock(mutex_);
    controllers_.pop_back();
    return nullptr;
  }
  // Only after Start, because the node is created by the first PlugIn, which is the one with the
  // "N:" line.
  if (c.options_.ioctlHandler) {
    // Attached once the node exists and before any program opens it; it stays with the
    // node across unplugging and plugging in.
    c.handler_ = umockdev_ioctl_base_new();
    g_signal_connect(c.handler_, "handle-ioctl", G_CALLBACK(&EmulatedController::HandleIoctl), &c);
    g_signal_connect(c.handler_, "client-connected",
                     G_CALLBACK(&EmulatedController::ClientConnected), &c);
    GError* error = nullptr;
    std::lock_guard lock(mutex_);
    // If attaching fails, the handler is dropped, so Lines returns nullopt and the destructor
    // skips the detach.
    if (!umockdev_testbed_attach_ioctl(testbed_, c.nodePath_.c_str(), c.handler_, &error)) {
      std::fprintf(stderr, "quensel: cannot attach the ioctl handler: %s\n",
                   error != nullptr ? error->message : "?");
      if (error != nullptr) g_error_free(error);
      g_object_unref(c.handler_);
      c.handler_ = nullptr;
    }
  }
  return &c;
}

}  // namespace quensel::sim::usb
