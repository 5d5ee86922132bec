#include "sim/pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace quensel::sim {

namespace {

// How long the runner sleeps when nothing is due: short enough for the controller's timed
// reactions (restart, home movement) to show at once on a millisecond scale.
constexpr std::uint64_t kIdleWaitUs = 2000;

void WaitForInput(int fd, std::uint64_t waitUs) {
  const timespec timeout{static_cast<time_t>(waitUs / 1'000'000),
                         static_cast<long>(waitUs % 1'000'000) * 1000};
  if (fd < 0) {
    ::nanosleep(&timeout, nullptr);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  ::ppoll(&p, 1, &timeout, nullptr);
}

}  // namespace

PtyRunner::PtyRunner(Scenario scenario, Hooks hooks)
    : controller_(std::move(scenario)), hooks_(std::move(hooks)) {}

PtyRunner::~PtyRunner() { Stop(); }

std::uint64_t PtyRunner::NowUs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

bool PtyRunner::Start() {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (running_ || master_ >= 0) return false;
    lineGeneration_ = controller_.ConnectionGeneration(NowMs());
    if (!OpenLine()) return false;
    path = slavePath_;
  }
  // No byte flows before the thread runs.
  if (hooks_.lineUp) hooks_.lineUp(path);
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyRunner::Stop() {
  if (running_.exchange(false)) thread_.join();
  std::lock_guard lock(mutex_);
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
  slavePath_.clear();
  toolConnected_ = false;
}

std::string PtyRunner::SlavePath() const {
  std::lock_guard lock(mutex_);
  return slavePath_;
}

std::optional<termios> PtyRunner::LineSettings() const {
  std::lock_guard lock(mutex_);
  if (master_ < 0) return std::nullopt;
  termios settings{};
  // On a pty master the termios calls act on the slave's settings.
  if (::tcgetattr(master_, &settings) != 0) return std::nullopt;
  return settings;
}

bool PtyRunner::OpenLine() {
  // Close-on-exec: a program started beside the runner must not keep the line alive
  // after the runner hangs it up.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0 ||
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    ::close(master);
    return false;
  }
  // A master whose slave was never opened does not report the hang-up that tells the
  // runner that no program has the line; opening and closing the slave once makes it.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return false;
  }
  ::close(slave);
  master_ = master;
  slavePath_ = name;
  toolConnected_ = false;
  pendingOut_.clear();
  return true;
}

void PtyRunner::HangUp() {
  ::close(master_);
  master_ = -1;
  slavePath_.clear();
  toolConnected_ = false;
  pendingOut_.clear();
}

bool PtyRunner::FollowController() {
  std::unique_lock lock(mutex_);
  std::uint64_t nowMs = NowMs();
  if (master_ >= 0 && controller_.ConnectionGeneration(nowMs) != lineGeneration_) {
    // The hooks run unlocked, so that they may use SlavePath(), WithController() and the
    // like. Only this thread opens and closes lines, so the line stays as it is meanwhile.
    lock.unlock();
    if (hooks_.lineDown) hooks_.lineDown();
    lock.lock();
    HangUp();
    nowMs = NowMs();
  }
  if (master_ >= 0 || !controller_.Present(nowMs)) return true;
  if (!OpenLine()) return false;
  lineGeneration_ = controller_.ConnectionGeneration(nowMs);
  const std::string path = slavePath_;
  lock.unlock();
  // Step() has not run on the new line yet: no byte flows before the owner knows of it.
  if (hooks_.lineUp) hooks_.lineUp(path);
  return true;
}

std::uint64_t PtyRunner::Step(std::uint64_t nowUs) {
  const std::uint64_t nowMs = nowUs / 1000;
  if (master_ < 0) return kIdleWaitUs;
  // The controller dropped its port since FollowController() looked: no more bytes on
  // this line; the next round hangs it up.
  if (controller_.ConnectionGeneration(nowMs) != lineGeneration_) return 0;

  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) p.revents = 0;
  // The master reports a hang-up while no program has the slave open.
  const bool slaveClosed = (p.revents & POLLHUP) != 0;
  if (!slaveClosed && !toolConnected_) {
    toolConnected_ = true;
    controller_.PortOpened(nowMs);
  }
  if (p.revents & POLLIN) {
    // Bytes the tool wrote, also those it wrote just before closing.
    std::uint8_t buffer[256];
    ssize_t n = 0;
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i) controller_.ReceiveUs(buffer[i], nowUs);
    }
  }
  if (slaveClosed) {
    toolConnected_ = false;
    pendingOut_.clear();
    return kIdleWaitUs;
  }

  while (const auto byte = controller_.TransmitUs(nowUs))
    pendingOut_.push_back(static_cast<char>(*byte));
  if (!pendingOut_.empty()) {
    const ssize_t n = ::write(master_, pendingOut_.data(), pendingOut_.size());
    if (n > 0) pendingOut_.erase(0, static_cast<std::size_t>(n));
    if (!pendingOut_.empty()) return 200;  // the tool is not reading: try again shortly
  }
  if (const auto due = controller_.NextByteDueUs()) {
    return *due > nowUs ? std::min(*due - nowUs, kIdleWaitUs) : 0;
  }
  return kIdleWaitUs;
}

void PtyRunner::Run() {
  while (running_) {
    if (!FollowController()) {
      WaitForInput(-1, 10 * kIdleWaitUs);  // no pseudo-terminal to be had: try again later
      continue;
    }
    std::uint64_t waitUs = 0;
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      waitUs = Step(NowUs());
      // Only a line with the tool on it can be waited on: a hung-up master polls ready.
      if (toolConnected_) fd = master_;
    }
    if (waitUs > 0) WaitForInput(fd, waitUs);
  }
}

}  // namespace quensel::sim
