// The login name and the computer's DNS host name, UTF-16 from the system, UTF-8 here.
#include "platform/run_names.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace quensel {

std::string LoginName() {
  std::vector<wchar_t> name(257);  // UNLEN + 1
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetUserNameW(name.data(), &size)) return {};
  return windows_platform::Narrow(name.data());
}

std::string ComputerName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::vector<wchar_t> name(size);
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  return windows_platform::Narrow(name.data());
}

}  // namespace quensel
