#include "json/json_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/escaped_text.h"

namespace quensel {
namespace {

void AppendUnicodeEscape(std::string& out, std::uint32_t codePoint) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(codePoint));
  out += escaped;
}

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the text at `i` would read as a mapped byte once a backslash stands before it:
// a byte that is not UTF-8 (which is mapped itself), or "x" and two lower-case hex digits.
bool ReadsAsMappedByte(std::string_view text, std::size_t i) {
  std::uint32_t unused = 0;
  if (i >= text.size()) return false;
  if (Utf8SequenceAt(text, i, unused) == 0) return true;
  return i + 2 < text.size() && text[i] == 'x' && IsLowerHexDigit(text[i + 1]) &&
         IsLowerHexDigit(text[i + 2]);
}

}  // namespace

std::string JsonString(std::string_view text) {
  // One pass: the string's value (bytes mapped, backslash runs doubled where they must
  // be) written at once as JSON spells it.
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t end = i;
      while (end < text.size() && text[end] == '\\') ++end;
      const std::size_t run = (end - i) * (ReadsAsMappedByte(text, end) ? 2 : 1);
      for (std::size_t k = 0; k < run; ++k) out += "\\\\";
      i = end;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(text, i, codePoint);
    if (length == 0) {
      // Not UTF-8: the diagnostic log's "\xNN", its backslash escaped for JSON.
      char mapped[8];
      std::snprintf(mapped, sizeof mapped, "\\\\x%02x", static_cast<unsigned char>(c));
      out += mapped;
      ++i;
      continue;
    }
    switch (codePoint) {
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The C0 controls must be escaped; DEL, the C1 controls and the line and paragraph
        // separators are too, so that the document reaches a terminal or a script as text.
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
            codePoint == 0x2029) {
          AppendUnicodeEscape(out, codePoint);
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  return out + "\"";
}

}  // namespace quensel
