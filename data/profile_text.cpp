#include "data/profile_text.h"

#include <cstdint>
#include <vector>

namespace quensel::profile_text {
namespace {

// ---------------------------------------------------------------------------------------
// Encoding. A file that starts with a UTF-16 byte-order mark is UTF-16 (what Windows
// writes for a "Unicode" INI file; little-endian FF FE in practice, big-endian FE FF read
// as well) and is written back in the same encoding. Any other file is ASCII or UTF-8;
// a UTF-8 byte-order mark is skipped (and kept) so that it does not hide the first
// section. The structure characters ([ ] = ; quotes, blanks, CR, LF) are all ASCII, so
// one parser serves 8-bit and 16-bit code units.
// ---------------------------------------------------------------------------------------

enum class Encoding { kEightBit, kUtf16Le, kUtf16Be };

struct Document {
  Encoding encoding = Encoding::kEightBit;
  std::size_t textStart = 0;  // bytes of the byte-order mark
  std::string_view narrow;    // the text after the mark, 8-bit files
  std::u16string wide;        // the text after the mark, UTF-16 files (a stray odd byte dropped)
};

Document Decode(std::string_view file) {
  Document doc;
  auto startsWith = [&](std::string_view mark) { return file.substr(0, mark.size()) == mark; };
  if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
    doc.encoding = file[0] == '\xFF' ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    doc.textStart = 2;
    const bool little = doc.encoding == Encoding::kUtf16Le;
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
      const auto b0 = static_cast<unsigned char>(file[i]);
      const auto b1 = static_cast<unsigned char>(file[i + 1]);
      doc.wide.push_back(static_cast<char16_t>(little ? (b0 | b1 << 8) : (b0 << 8 | b1)));
    }
    return doc;
  }
  if (startsWith("\xEF\xBB\xBF")) doc.textStart = 3;
  doc.narrow = file.substr(doc.textStart);
  return doc;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One UTF-8 sequence at `text[i]`: its code point and length, or nullopt when the bytes
// there are no valid sequence (overlong forms, surrogates and values past U+10FFFF
// included).
struct Utf8Char {
  char32_t cp;
  std::size_t length;
};
std::optional<Utf8Char> NextUtf8(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length;
  char32_t cp;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, length};
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}
std::string ToUtf8(std::string_view bytes) { return std::string(bytes); }

std::optional<std::u16string> ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = NextUtf8(text, i);
    if (!c) return std::nullopt;
    if (c->cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c->cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c->cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c->cp));
    }
    i += c->length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Lines. A line ends at CR LF, at LF or at a lone CR (files from old editors), so that
// all three read alike, and a last line without a line end reads like any other.
// Blanks around names and values are spaces, tabs and vertical tabs.
// A line whose first non-blank character is ";" is a comment. "[" starts a section
// header whose name runs to the first "]" (or the line's end). Any other line is a key
// when it holds "=": the key is what stands before the first "=", the value what follows,
// both stripped of blanks. A line without "=" is no key. Lines before the first section
// header belong to no section.
// ---------------------------------------------------------------------------------------

enum class Kind { kOther, kSection, kKey };

struct Line {
  std::size_t begin = 0, end = 0;  // code units; `end` is past the line end
  bool hasLineEnd = false;
  Kind kind = Kind::kOther;
  std::size_t nameBegin = 0, nameEnd = 0;    // section or key name, stripped
  std::size_t valueBegin = 0, valueEnd = 0;  // key lines: the value, stripped, quotes included
};

template <typename Unit>
bool IsBlank(Unit c) {
  return c == Unit(' ') || c == Unit('\t') || c == Unit('\v');
}

template <typename Unit>
std::vector<Line> SplitLines(std::basic_string_view<Unit> text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    std::size_t contentEnd = pos;
    while (contentEnd < text.size() && text[contentEnd] != Unit('\r') &&
           text[contentEnd] != Unit('\n')) {
      ++contentEnd;
    }
    line.hasLineEnd = contentEnd < text.size();
    line.end = contentEnd;
    if (line.hasLineEnd) {
      ++line.end;
      if (text[contentEnd] == Unit('\r') && line.end < text.size() &&
          text[line.end] == Unit('\n')) {
        ++line.end;
      }
    }
    pos = line.end;

    std::size_t s = line.begin;
    while (s < contentEnd && IsBlank(text[s])) ++s;
    auto strip = [&](std::size_t& b, std::size_t& e) {
      while (b < e && IsBlank(text[b])) ++b;
      while (e > b && IsBlank(text[e - 1])) --e;
    };
    if (s == contentEnd || text[s] == Unit(';')) {
      // blank line or comment
    } else if (text[s] == Unit('[')) {
      line.kind = Kind::kSection;
      line.nameBegin = s + 1;
      line.nameEnd = s + 1;
      while (line.nameEnd < contentEnd && text[line.nameEnd] != Unit(']')) ++line.nameEnd;
      strip(line.nameBegin, line.nameEnd);
    } else {
      std::size_t eq = s;
      while (eq < contentEnd && text[eq] != Unit('=')) ++eq;
      if (eq < contentEnd) {
        line.kind = Kind::kKey;
        line.nameBegin = s;
        line.nameEnd = eq;
        strip(line.nameBegin, line.nameEnd);
        line.valueBegin = eq + 1;
        line.valueEnd = contentEnd;
        strip(line.valueBegin, line.valueEnd);
        // An empty value is written right after "=", never after trailing blanks.
        if (line.valueBegin == line.valueEnd) line.valueBegin = line.valueEnd = eq + 1;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Section and key names match regardless of case (ASCII letters; other characters as
// they are).
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Where a key stands. Of duplicate sections only the first is used, and of duplicate keys
// in it only the first: reads see them, writes change them.
struct Location {
  std::optional<std::size_t> section;  // line of the first matching section header
  std::optional<std::size_t> key;      // line of the first matching key in that section
  std::size_t lastKey = 0;             // last key line of that section (its header if none)
};

template <typename Unit>
Location Locate(std::basic_string_view<Unit> text, const std::vector<Line>& lines,
                std::string_view section, std::string_view key) {
  auto name = [&](const Line& l) {
    return ToUtf8(text.substr(l.nameBegin, l.nameEnd - l.nameBegin));
  };
  Location at;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (!at.section) {
      if (l.kind == Kind::kSection && SameName(name(l), section)) at.section = at.lastKey = i;
      continue;
    }
    if (l.kind == Kind::kSection) break;  // the section ends at the next header
    if (l.kind != Kind::kKey) continue;
    at.lastKey = i;
    if (!at.key && SameName(name(l), key)) at.key = i;
  }
  return at;
}

// A value enclosed in one matching pair of double or single quotes reads without them.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

template <typename Unit>
std::optional<std::string> FindIn(std::basic_string_view<Unit> text, std::string_view section,
                                  std::string_view key) {
  const std::vector<Line> lines = SplitLines(text);
  const Location at = Locate(text, lines, section, key);
  if (!at.key) return std::nullopt;
  const Line& l = lines[*at.key];
  return Unquote(ToUtf8(text.substr(l.valueBegin, l.valueEnd - l.valueBegin)));
}

// One change to the text: `erase` code units at `at` replaced by `insert`.
struct Edit {
  std::size_t at = 0;
  std::size_t erase = 0;
  std::string insert;  // UTF-8
};

// ---------------------------------------------------------------------------------------
// Writing. An existing key's value is replaced where it stands (the key's spelling and
// the blanks around "=" stay); when its line is the last one and has no line end, a CRLF
// is added at the line's end. A new key goes right after the last key line of its
// section (before blank lines and comments that close the section), or right after the
// header when the section has no key yet. A new section is appended at the end of the
// file without a blank line before it, with a CRLF first when the file is not empty and
// does not end with a line end (a file holding only a byte-order mark is such a file).
// Everything written ends its lines with CRLF. Every other byte of the file stays as it
// was, the byte-order mark included.
// ---------------------------------------------------------------------------------------

template <typename Unit>
Edit PlanWrite(std::basic_string_view<Unit> text, bool hasMark, std::string_view section,
               std::string_view key, std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const Location at = Locate(text, lines, section, key);
  if (at.key) {
    const Line& l = lines[*at.key];
    Edit edit{l.valueBegin, l.valueEnd - l.valueBegin, std::string(value)};
    if (!l.hasLineEnd) {
      // The blanks that followed the old value stay, and the line is closed after them.
      edit.erase = l.end - l.valueBegin;
      edit.insert.append(ToUtf8(text.substr(l.valueEnd, l.end - l.valueEnd))).append("\r\n");
    }
    return edit;
  }
  Edit edit;
  if (at.section) {
    const Line& l = lines[at.lastKey];
    edit.at = l.end;
    if (!l.hasLineEnd) edit.insert.append("\r\n");
  } else {
    edit.at = text.size();
    const bool endsOpen = lines.empty() ? hasMark : !lines.back().hasLineEnd;
    if (endsOpen) edit.insert.append("\r\n");
    edit.insert.append("[").append(section).append("]\r\n");
  }
  edit.insert.append(key).append("=").append(value).append("\r\n");
  return edit;
}

// The names a caller gives and the default text lose spaces only, as the Windows profile
// functions do: a tab or vertical tab at their ends stays (unlike blanks in the file's lines).
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != s.npos; }
bool HasBlankEnds(std::string_view s) {
  return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

// Names that would not read back as themselves are refused rather than written.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || HasLineBreak(section) || HasBlankEnds(section) ||
      section.find(']') != section.npos) {
    return false;
  }
  if (key.empty() || HasLineBreak(key) || HasBlankEnds(key) || key.find('=') != key.npos ||
      key.front() == '[' || key.front() == ';') {
    return false;
  }
  return !HasLineBreak(value);
}

}  // namespace

std::optional<std::string> FindValue(std::string_view file, std::string_view section,
                                     std::string_view key, const CodePage& codePage) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  const Document doc = Decode(file);
  if (doc.encoding == Encoding::kEightBit) {
    if (doc.textStart > 0 || codePage.IsUtf8()) return FindIn(doc.narrow, section, key);
    const std::string text = codePage.ToUtf8(doc.narrow);
    return FindIn(std::string_view(text), section, key);
  }
  return FindIn(std::u16string_view(doc.wide), section, key);
}

std::string CutToMaxChars(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = NextUtf8(text, i);
    // A byte that starts no valid sequence counts as one character of its own.
    const std::size_t length = c ? c->length : 1;
    const std::size_t width = c && c->cp >= 0x10000 ? 2 : 1;
    if (units + width > kMaxResultChars) break;
    units += width;
    i += length;
  }
  return std::string(text.substr(0, i));
}

std::string ReadKey(std::string_view file, std::string_view section, std::string_view key,
                    std::string_view defaultText, const CodePage& codePage) {
  const std::optional<std::string> value = FindValue(file, section, key, codePage);
  if (value) return CutToMaxChars(*value);
  while (!defaultText.empty() && defaultText.back() == ' ') defaultText.remove_suffix(1);
  return CutToMaxChars(defaultText);
}

std::optional<std::string> WriteKey(std::string_view file, std::string_view section,
                                    std::string_view key, std::string_view value,
                                    const CodePage& codePage) {
  if (!Writable(section, key, value)) return std::nullopt;
  const Document doc = Decode(file);

  std::string out;
  if (doc.encoding == Encoding::kEightBit && doc.textStart == 0 && !codePage.IsUtf8()) {
    // The edit is planned on the text as UTF-8 and put back in the code page. The bytes
    // around it stay as they were, so the file's text must come back through the code
    // page byte for byte, and so must the parts before and in the edit (the code pages of
    // Windows are stateless, so their lengths are those parts' lengths in the file).
    const std::string text = codePage.ToUtf8(doc.narrow);
    if (codePage.FromUtf8(text) != std::optional<std::string>(doc.narrow)) return std::nullopt;
    const Edit edit = PlanWrite(std::string_view(text), false, section, key, value);
    const std::optional<std::string> before =
        codePage.FromUtf8(std::string_view(text).substr(0, edit.at));
    const std::optional<std::string> erased =
        codePage.FromUtf8(std::string_view(text).substr(edit.at, edit.erase));
    const std::optional<std::string> insert = codePage.FromUtf8(edit.insert);
    if (!before || !erased || !insert) return std::nullopt;
    out.append(file.substr(0, before->size()));
    out.append(*insert);
    out.append(file.substr(before->size() + erased->size()));
    return out;
  }
  if (doc.encoding == Encoding::kEightBit) {
    const Edit edit = PlanWrite(doc.narrow, doc.textStart > 0, section, key, value);
    const std::size_t byteAt = doc.textStart + edit.at;
    out.append(file.substr(0, byteAt));
    out.append(edit.insert);
    out.append(file.substr(byteAt + edit.erase));
    return out;
  }

  if (!ToUtf16(section) || !ToUtf16(key) || !ToUtf16(value)) return std::nullopt;
  const Edit edit =
      PlanWrite(std::u16string_view(doc.wide), doc.textStart > 0, section, key, value);
  const std::optional<std::u16string> insert = ToUtf16(edit.insert);
  const std::size_t byteAt = doc.textStart + 2 * edit.at;
  out.append(file.substr(0, byteAt));
  for (char16_t u : *insert) {
    const char low = static_cast<char>(u & 0xFF);
    const char high = static_cast<char>(u >> 8);
    if (doc.encoding == Encoding::kUtf16Le) {
      out.push_back(low), out.push_back(high);
    } else {
      out.push_back(high), out.push_back(low);
    }
  }
  out.append(file.substr(byteAt + 2 * edit.erase));
  return out;
}

}  // namespace quensel::profile_text
