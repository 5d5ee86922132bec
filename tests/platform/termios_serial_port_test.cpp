#include "platform/linux/termios_serial_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/controller_link.h"
#include "platform/linux/steady_clock.h"
#include "pty_fixture.h"
#include "sim/pty_ports.h"
#include "tests/recording_log.h"

namespace quensel::linux_platform {
namespace {

using testing_support::MillisecondsSince;
using testing_support::Pty;

std::unique_ptr<SerialPort> OpenOrNull(const std::string& path) {
  OpenedPort port = OpenSerialDevice(path);
  return port ? std::move(port).Value() : nullptr;
}

// A pty left in the state a badly configured port might be in: cooked, slow, 7E2, with
// both kinds of flow control. Open must set every one of these right.
void Misconfigure(const Pty& pty) {
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
  t.c_cflag = (t.c_cflag & ~tcflag_t{CSIZE}) | CS7 | PARENB | CSTOPB | CRTSCTS;
  t.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INPCK | ISTRIP;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  t.c_oflag |= OPOST | ONLCR;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  ASSERT_EQ(::tcsetattr(pty.master, TCSANOW, &t), 0);
}

TEST(TermiosSerialPort, OpenSetsRaw115200With8N1AndNoFlowControl) {
  Pty pty;
  Misconfigure(pty);
  auto port = OpenOrNull(pty.slave);
  ASSERT_NE(port, nullptr);

  // The master sees the slave's settings.
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), B115200);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | INPCK | ISTRIP), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST(TermiosSerialPort, EveryByteValuePassesUnchangedBothWays) {
  Pty pty;
  Misconfigure(pty);
  auto port = OpenOrNull(pty.slave);
  ASSERT_NE(port, nullptr);
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  // Tool to controller.
  std::size_t sent = 0;
  while (sent < all.size()) {
    const long n = port->Write(all.data() + sent, all.size() - sent);
    ASSERT_GE(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  std::vector<std::uint8_t> atMaster;
  const auto start = std::chrono::steady_clock::now();
  while (atMaster.size() < all.size() && MillisecondsSince(start) < 2000) {
    std::uint8_t buffer[512];
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    if (n > 0) {
      atMaster.insert(atMaster.end(), buffer, buffer + n);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(atMaster, all);

  // Controller to tool.
  ASSERT_EQ(::write(pty.master, all.data(), all.size()), 256);
  std::vector<std::uint8_t> atPort;
  while (atPort.size() < all.size() && MillisecondsSince(start) < 4000) {
    if (const auto b = port->ReadByte()) atPort.push_back(*b);
  }
  EXPECT_EQ(atPort, all);
}

TEST(TermiosSerialPort, ASecondOpenFailsWhileTheFirstHoldsThePort) {
  Pty pty;
  {
    const OpenedPort first = OpenSerialDevice(pty.slave);
    ASSERT_TRUE(first);
    for (int i = 0; i < 2; ++i) {
      const OpenedPort second = OpenSerialDevice(pty.slave);
      ASSERT_FALSE(second);
      EXPECT_EQ(second.failure().kind, FailureKind::kHeldByAnotherProgram);
    }
  }
  // Closing gives the port back, to this program or any other.
  EXPECT_TRUE(OpenSerialDevice(pty.slave));
}

TEST(TermiosSerialPort, WhatCannotBeOpenedSaysWhy) {
  const struct {
    const char* path;
    FailureKind kind;
  } cases[] = {
      {"/dev/null", FailureKind::kSettingsRefused},  // no terminal: tcgetattr refuses it
      {"/nonexistent/ttyACM0", FailureKind::kAbsent},
  };
  for (const auto& c : cases) {
    const OpenedPort port = OpenSerialDevice(c.path);
    ASSERT_FALSE(port) << c.path;
    EXPECT_EQ(port.failure().kind, c.kind) << c.path;
  }
}

// What the support person reads on standard error when the controller's port cannot be
// opened: one line, naming the port and the reason.
std::string OpenThroughTheLinkAndLog(const std::string& slave) {
  SteadyClock clock;
  sim::PtyPorts ports([&] { return slave; });
  testing::RecordingLog log;
  ControllerLink link(clock, ports, ports, log);
  if (link.DiscoverAndOpen() || log.lines.size() != 1) return "opened, or not one line";
  return log.lines.front();
}

TEST(TermiosSerialPort, APortHeldByAnotherProgramIsLoggedAsSuch) {
  Pty pty;
  const OpenedPort holder = OpenSerialDevice(pty.slave);
  ASSERT_TRUE(holder);
  EXPECT_EQ(OpenThroughTheLinkAndLog(pty.slave),
            "Opening the controller's port COM1 failed: held by another program (system error " +
                std::to_string(EWOULDBLOCK) + ")");
}

TEST(TermiosSerialPort, APortWithoutPermissionIsLoggedAsSuch) {
  Pty pty;
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0600), 0);
  const std::string expected =
      "Opening the controller's port COM1 failed: permission denied (system error " +
      std::to_string(EACCES) + ")";
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(pty.slave.c_str(), 0), 0);
    EXPECT_EQ(OpenThroughTheLinkAndLog(pty.slave), expected);
    return;
  }
  // Root passes every permission check: try as an ordinary user, in a child.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string line = OpenThroughTheLinkAndLog(pty.slave);
    const bool written =
        ::write(out[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(out[1]);
  std::string line;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(line, expected);
}

TEST(TermiosSerialPort, PendingInputIsDiscardedOnOpen) {
  Pty pty;
  ASSERT_EQ(::write(pty.master, "stale", 5), 5);
  auto port = OpenOrNull(pty.slave);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->ReadByte(), std::nullopt);
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  std::optional<std::uint8_t> b;
  for (int i = 0; i < 500 && !b; ++i) b = port->ReadByte();
  EXPECT_EQ(b, std::optional<std::uint8_t>('x'));
}

// The link polls ReadByte and Write in loops bounded by its 1000 ms budgets; each call
// must spend about 1 ms when nothing can move, also on a line that has hung up, or the
// loop spins a core for the whole second.
TEST(TermiosSerialPort, CallsThatMoveNothingTakeAboutOneMillisecond) {
  Pty pty;
  auto port = OpenOrNull(pty.slave);
  ASSERT_NE(port, nullptr);
  constexpr int kCalls = 40;

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(port->ReadByte(), std::nullopt);
  EXPECT_GE(MillisecondsSince(start), kCalls * 0.9);

  pty.HangUp();
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(port->ReadByte(), std::nullopt);
  EXPECT_GE(MillisecondsSince(start), kCalls * 0.9);

  const std::uint8_t byte = '\r';
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(port->Write(&byte, 1), -1);
  EXPECT_GE(MillisecondsSince(start), kCalls * 0.9);
}

}  // namespace
}  // namespace quensel::linux_platform
