#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>

namespace quensel::testing_support {

// A writer of zlk.ini killed while its short-lived commit helper runs leaves the helper
// behind for a few microseconds, still finishing the write. A test that kills writers makes
// itself the reaper of its orphaned descendants and waits for them before it looks at the
// folder. False where the system cannot arrange that.
inline bool AdoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// Waits until this process has no child left, adopted ones included.
inline void WaitForAllChildren() {
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

}  // namespace quensel::testing_support
