/*
 * Converts between the active ANSI code page and UTF-8 by way of UTF-16, asking each Windows
 * conversion first for the length it needs and then filling a buffer of exactly that length.
 */
#include "platform/windows/ansi_code_page.h"

#include <windows.h>

#include <limits>

#include "platform/windows/wide_text.h"

namespace quensel::windows_platform {

bool AnsiCodePage::IsUtf8() const { return GetACP() == CP_UTF8; }

std::string AnsiCodePage::ToUtf8(std::string_view bytes) const {
  // Empty input, or input too long for the int length the API takes, gives an empty string.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return {};
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), needed);
  return Narrow(wide);
}

std::optional<std::string> AnsiCodePage::FromUtf8(std::string_view text) const {
  // Empty text is valid and gives empty bytes; an empty result from Widen for non-empty text
  // counts as a failure.
  if (text.empty()) return std::string();
  const std::wstring wide = Widen(text);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  const int length = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr,
                                         0, nullptr, &usedDefault);
  // A zero length, or any character that had to become the default character, gives nullopt.
  if (needed <= 0 || usedDefault) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, bytes.data(), needed,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace quensel::windows_platform
