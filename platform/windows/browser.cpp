#include "platform/browser.h"

#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdint>

#include "platform/windows/wide_text.h"

namespace quensel {

// ShellExecuteW gives a value above 32 once the file's handler has it.
std::optional<std::string> OpenInBrowser(const std::string& path) {
  const std::wstring wide = windows_platform::Widen(path);
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return std::nullopt;
  if (result == SE_ERR_NOASSOC) return "no program is set to open .html files";
  return "Windows could not open it (error " + std::to_string(result) + ")";
}

}  // namespace quensel
