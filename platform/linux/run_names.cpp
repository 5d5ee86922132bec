// The login name from the password database (the login record when the user has none
// there) and the host name.
#include "platform/run_names.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace quensel {

std::string LoginName() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name) {
    return found->pw_name;
  }
  std::array<char, 256> login{};
  if (getlogin_r(login.data(), login.size()) == 0) return login.data();
  return {};
}

std::string ComputerName() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace quensel
