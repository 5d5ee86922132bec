/*
 * Escapes text so that a diagnostic line stays one line. ASCII is checked byte by byte. Every
 * other byte starts a UTF-8 sequence that is either checked whole or escaped as a single byte.
 * Utf8SequenceAt exposes the same decoder, with ASCII and an index past the end handled in front
 * of it.
 */
#include "platform/escaped_text.h"

#include <cstdint>
#include <cstdio>

namespace quensel {
namespace {

// A backslash, `letter`, then `value` as `digits` lower-case hex digits.
void AppendHex(std::string& out, char letter, int digits, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\%c%0*x", letter, digits, value);
  out += escape;
}

// The length of the valid UTF-8 sequence at `i` and its code point, or 0 when the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
  // The caller guarantees that `i` is in range and that the byte there is not ASCII.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    // C0 and C1 are left out as leads because they could only start overlong two-byte forms; the
    // minimum below catches the same for the longer leads.
    length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so no byte past the end is read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // For example E2 80 A8 gives 2, then 0x80, then 0x2028.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
  if (i >= text.size()) return 0;
  const auto lead = static_cast<std::uint8_t>(text[i]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  return Utf8Sequence(text, i, codePoint);
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7F) {
        AppendHex(out, 'x', 2, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(text, i, codePoint);
    // Only the lead byte is escaped; the bytes after it are looked at again on their own, so C0 80
    // becomes "\xc0\x80".
    if (length == 0) {
      AppendHex(out, 'x', 2, c);
      ++i;
    } else if (codePoint <= 0x9F || codePoint == 0x2028 || codePoint == 0x2029) {
      AppendHex(out, 'u', 4, codePoint);
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace quensel
