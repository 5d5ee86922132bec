#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "sim/simulated_controller.h"

namespace quensel::sim {

// Runs a SimulatedController behind a pseudo-terminal, on a thread of its own and in real
// time (steady clock), so that the real termios layer can talk to it. The controller's end
// is the pty master; the tool opens the slave path.
//
// The runner feeds the tool's bytes to the controller as they arrive and puts the
// controller's bytes on the line when they are due, so a controller that paces its output
// at 115200 Bd is paced here too. While no program has the slave open, the controller's
// output is held back; the moment one opens it, the controller is told (PortOpened).
//
// When the controller drops its port (restart, pulled port), the runner hangs up: the
// master is closed, so the open slave reads end of file. When the controller is present
// again, a new pseudo-terminal is made (its slave path may differ from the old one), and
// the lineUp hook tells the owner.
class PtyRunner {
 public:
  // The hooks run without the runner's lock held: they may call SlavePath(),
  // WithController() and the other accessors. They must not call Start() or Stop().
  struct Hooks {
    // A new line is up at this slave path (the first one within Start(), on the caller's
    // thread; later ones on the runner's thread). Runs before any byte flows.
    std::function<void(const std::string& slavePath)> lineUp;
    // The line is about to be hung up (runner's thread). Runs before the master closes.
    std::function<void()> lineDown;
  };

  explicit PtyRunner(Scenario scenario = {}, Hooks hooks = {});
  ~PtyRunner();
  PtyRunner(const PtyRunner&) = delete;
  PtyRunner& operator=(const PtyRunner&) = delete;

  // Makes the first pseudo-terminal and starts the thread. False when no pseudo-terminal
  // could be made.
  bool Start();
  // Stops the thread and hangs up. Safe to call twice.
  void Stop();

  // The slave path of the current line; empty while the controller is away.
  std::string SlavePath() const;
  // The line settings as the controller's end sees them (what the tool set on the slave).
  std::optional<termios> LineSettings() const;

  // Runs `f` with the controller, with the runner's thread held off.
  template <typename F>
  decltype(auto) WithController(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(controller_);
  }

  // The controller's time base: steady-clock microseconds and milliseconds.
  static std::uint64_t NowUs();
  static std::uint64_t NowMs() { return NowUs() / 1000; }

 private:
  bool OpenLine();  // under mutex_
  void HangUp();    // under mutex_
  void Run();
  // Hangs the line up when the controller dropped its port and brings a new one up when
  // it is back, calling the hooks. Takes mutex_ itself. False when no line could be made.
  bool FollowController();
  std::uint64_t Step(std::uint64_t nowUs);  // under mutex_; gives how long to wait (us)

  SimulatedController controller_;
  Hooks hooks_;
  mutable std::mutex mutex_;
  int master_ = -1;
  std::string slavePath_;
  int lineGeneration_ = 0;
  bool toolConnected_ = false;  // a program has the slave open
  std::string pendingOut_;      // controller bytes the master had no room for yet
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace quensel::sim
