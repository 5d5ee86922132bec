#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quensel {

// How the system reads and writes an 8-bit text file that has no byte-order mark: Windows
// in its active ANSI code page (as its profile functions do), Linux in UTF-8.
class CodePage {
 public:
  virtual ~CodePage() = default;
  // True when the 8-bit encoding is UTF-8 itself: nothing needs converting.
  virtual bool IsUtf8() const = 0;
  // The bytes as UTF-8 text.
  virtual std::string ToUtf8(std::string_view bytes) const = 0;
  // UTF-8 text in the 8-bit encoding; nullopt when a character has no form there.
  virtual std::optional<std::string> FromUtf8(std::string_view text) const = 0;

  // UTF-8 both ways.
  static const CodePage& Utf8();
};

class Utf8CodePage final : public CodePage {
 public:
  bool IsUtf8() const override { return true; }
  std::string ToUtf8(std::string_view bytes) const override { return std::string(bytes); }
  std::optional<std::string> FromUtf8(std::string_view text) const override {
    return std::string(text);
  }
};

inline const CodePage& CodePage::Utf8() {
  static const Utf8CodePage utf8;
  return utf8;
}

}  // namespace quensel
