#include "platform/linux/termios_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <utility>

#include "platform/linux/com_port_rule.h"
#include "platform/linux/errno_failure.h"
#include "platform/linux/udev_device_list.h"
#include "platform/linux/unique_fd.h"

namespace quensel::linux_platform {

namespace {

using std::chrono::steady_clock;

// How long a read waits for a byte, and a write for room, before giving up.
constexpr std::chrono::microseconds kWait{1000};

// Modem-line and exclusivity ioctls that a pseudo-terminal or an emulated device does not
// support fail with these; the line itself still works.
bool UnsupportedOnThisTerminal(int error) { return error == ENOTTY || error == EINVAL; }

timespec Remaining(steady_clock::time_point deadline) {
  const auto left = deadline - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return timespec{0, 0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A line that has hung up answers at once; callers poll in a loop, so the time they
// would have waited is spent here instead of spinning.
void SleepUntil(steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); }

// Waits for `events` until the deadline. Gives the returned events, 0 on time-out.
short WaitFor(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const timespec timeout = Remaining(deadline);
    const int r = ::ppoll(&p, 1, &timeout, nullptr);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

class TermiosSerialPort : public SerialPort {
 public:
  explicit TermiosSerialPort(UniqueFd fd) : fd_(std::move(fd)) {}
  ~TermiosSerialPort() override {
    // A pseudo-terminal keeps its exclusive flag while its master lives; drop it so that
    // the next open (of this program or another) is not refused.
    ::ioctl(fd_.get(), TIOCNXCL);
  }
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  long Write(const std::uint8_t* data, std::size_t size) override {
    if (size == 0) return 0;
    const auto deadline = steady_clock::now() + kWait;
    for (;;) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN) break;
      const short events = WaitFor(fd_.get(), POLLOUT, deadline);
      if (events == 0) return 0;  // no room within the wait: nothing went out
      if ((events & POLLOUT) == 0) break;
    }
    SleepUntil(deadline);
    return -1;
  }

  DeviceIdentity Identity() override {
    // The device number of what this descriptor has open, not of what its node names now.
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0 || !S_ISCHR(status.st_mode)) return {};
    return IdentityOfCharacterDevice(status.st_rdev);
  }

  std::optional<std::uint8_t> ReadByte() override {
    const auto deadline = steady_clock::now() + kWait;
    for (;;) {
      std::uint8_t byte = 0;
      const ssize_t n = ::read(fd_.get(), &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      // With VMIN 1 and O_NONBLOCK an empty line gives EAGAIN; end of file (0) or any
      // other error means the line has hung up.
      if (n == 0 || errno != EAGAIN) break;
      const short events = WaitFor(fd_.get(), POLLIN, deadline);
      if (events == 0) return std::nullopt;
      if ((events & POLLIN) == 0) break;  // POLLHUP / POLLERR without data
    }
    SleepUntil(deadline);
    return std::nullopt;
  }

 private:
  UniqueFd fd_;
};

bool SetModemLine(int fd, unsigned long request, int line) {
  return ::ioctl(fd, request, &line) == 0 || UnsupportedOnThisTerminal(errno);
}

// tcsetattr succeeds when any one of the changes was taken, so the settings are read back.
bool SettingsTaken(int fd, const termios& wanted) {
  termios actual{};
  if (::tcgetattr(fd, &actual) != 0) return false;
  constexpr tcflag_t kCflagBits = CSIZE | PARENB | CSTOPB | CRTSCTS | CREAD | CLOCAL;
  constexpr tcflag_t kIflagBits = IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | ICRNL | INPCK;
  constexpr tcflag_t kLflagBits = ICANON | ECHO | ISIG | IEXTEN;
  return cfgetispeed(&actual) == cfgetispeed(&wanted) &&
         cfgetospeed(&actual) == cfgetospeed(&wanted) &&
         (actual.c_cflag & kCflagBits) == (wanted.c_cflag & kCflagBits) &&
         (actual.c_iflag & kIflagBits) == (wanted.c_iflag & kIflagBits) &&
         (actual.c_lflag & kLflagBits) == (wanted.c_lflag & kLflagBits) &&
         (actual.c_oflag & OPOST) == (wanted.c_oflag & OPOST);
}

}  // namespace

}  // namespace quensel::linux_platform

namespace quensel {

OpenedPort OpenSerialDevice(const std::string& deviceName) {
  using namespace linux_platform;
  UniqueFd fd(::open(deviceName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return FailureFromErrno(errno);
  // No isatty() here: the tcgetattr below refuses what is not a terminal, and isatty()
  // is wrong under device emulation preloads.

  // The lock first: a port that another program holds is left exactly as it is.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return FailureFromErrno(errno);
  if (::ioctl(fd.get(), TIOCEXCL) != 0 && !UnsupportedOnThisTerminal(errno)) {
    return FailureFromErrno(errno);
  }
  // From here on a failure closes the descriptor, which drops the lock; the exclusive flag
  // is ours to drop as well.
  auto giveUp = [&fd](int error) -> OpenedPort {
    ::ioctl(fd.get(), TIOCNXCL);
    return SystemFailure{FailureKind::kSettingsRefused, error};
  };

  ::tcflush(fd.get(), TCIOFLUSH);  // like a purge: its outcome does not matter

  termios settings{};
  if (::tcgetattr(fd.get(), &settings) != 0) return giveUp(errno);
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~tcflag_t{CSIZE | PARENB | CSTOPB | CRTSCTS};
  settings.c_cflag |= CS8 | CREAD | CLOCAL;  // CLOCAL: carrier detect plays no part
  settings.c_iflag &= ~tcflag_t{IXON | IXOFF | IXANY | INPCK};
  // One byte minimum and no timer: with O_NONBLOCK an empty line then reads as EAGAIN and
  // end of file means a hang-up, which the reads tell apart.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0) {
    return giveUp(errno);
  }
  if (::tcsetattr(fd.get(), TCSANOW, &settings) != 0) return giveUp(errno);
  if (!SettingsTaken(fd.get(), settings)) return giveUp(0);

  if (!SetModemLine(fd.get(), TIOCMBIC, TIOCM_DTR) ||
      !SetModemLine(fd.get(), TIOCMBIS, TIOCM_RTS)) {
    return giveUp(errno);
  }
  return std::unique_ptr<SerialPort>(std::make_unique<TermiosSerialPort>(std::move(fd)));
}
}  // namespace quensel

namespace quensel::linux_platform {

OpenedPort TermiosSerialPortOpener::Open(int portNumber) {
  const auto path = DevicePathForComNumber(portNumber);
  if (!path) return SystemFailure{FailureKind::kAbsent, 0};
  return OpenSerialDevice(*path);
}

}  // namespace quensel::linux_platform
