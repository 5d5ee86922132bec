#pragma once

#include "platform/code_page.h"

namespace quensel::windows_platform {

// The active ANSI code page (CP_ACP), as the profile functions read a file without a
// byte-order mark. A character without a form in it is refused rather than written as a
// look-alike or a question mark.
class AnsiCodePage final : public CodePage {
 public:
  bool IsUtf8() const override;
  std::string ToUtf8(std::string_view bytes) const override;
  std::optional<std::string> FromUtf8(std::string_view text) const override;
};

}  // namespace quensel::windows_platform
