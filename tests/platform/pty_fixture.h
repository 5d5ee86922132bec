#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quensel::testing_support {

// A bare pseudo-terminal: the test holds the master, the code under test opens the slave.
struct Pty {
  int master = -1;
  std::string slave;

  Pty() {
    int slaveFd = -1;
    char name[128] = {};
    if (::openpty(&master, &slaveFd, name, nullptr, nullptr) == 0) {
      slave = name;
      ::close(slaveFd);
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  ~Pty() { HangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void HangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }
};

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace quensel::testing_support
