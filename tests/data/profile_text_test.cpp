/*
 * Checks the profile-text reader and writer against INI text laid out as Windows keeps profile
 * files. FindValue gives a key's value or nullopt. ReadKey gives the value, or a default, cut to
 * 255 UTF-16 units. WriteKey returns the whole new file, or nullopt when it refuses the names or
 * value. Most tests run tables of cases under SCOPED_TRACE, and each write is read back with
 * FindValue; a Latin-1 CodePage subclass shows how files without a byte-order mark are decoded and
 * encoded through the code page passed in.
 */
#include "data/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quensel::profile_text {
namespace {

using namespace std::string_literals;

// A "Unicode" INI file as Windows stores it: byte-order mark FF FE, then UTF-16LE.
std::string Utf16Le(std::u16string_view text) {
  // The mark goes out as bytes FF FE, then each char16_t low byte first, so u'[' (0x005B) becomes
  // 5B 00.
  std::string out = "\xFF\xFE";
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// The same units high byte first after the mark FE FF, so 0x005B becomes 00 5B.
std::string Utf16Be(std::u16string_view text) {
  std::string out = "\xFE\xFF";
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// One read: the file bytes, the section and key asked for, and what FindValue must return; `what`
// names the row in a failure.
struct ReadCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  // nullopt when the key must not be found; an empty string means found with an empty value.
  std::optional<std::string> value;
};

// The rows fix the reading rules. CR, LF and CR LF each end a line, and a byte-order mark selects
// UTF-8, UTF-16LE or UTF-16BE. Names match without regard to case, and the first duplicate section
// or key wins. A line whose first non-blank is ';' is skipped, and a value loses its outer blanks
// and one matching pair of quotes.
TEST(ProfileTextRead, FilesAsWindowsWritesAndEditsThem) {
  const std::vector<ReadCase> cases = {
      {"CRLF", "[ACT1]\r\nADR_2800=123\r\nADR_2801=7\r\n", "ACT1", "ADR_2801", "7"},
      {"LF", "[ACT1]\nADR_2800=123\nADR_2801=7\n", "ACT1", "ADR_2801", "7"},
      {"lone CR, as old editors end lines", "[ACT1]\rADR_2800=123\rADR_2801=7\r", "ACT1",
       "ADR_2801", "7"},
      {"CR, LF and CR LF mixed", "[A]\rK=1\r\n[B]\nK=2\r[C]\r\nK=3", "B", "K", "2"},
      {"UTF-16LE with lone CRs", Utf16Le(u"[ACT1]\rADR_2800=123\r"), "ACT1", "ADR_2800", "123"},
      {"a lone CR ends the value", "[S]\r\nK=12\r34\r\n", "S", "K", "12"},
      {"a lone CR ends the section name", "[S\r]\r\nK=1\r\n", "S", "K", "1"},
      {"text after a lone CR is a line of its own", "[S]\r\nX\rK=5\r\n", "S", "K", "5"},
      {"CR right before CR LF", "[S]\r\nK=1\r\r\nL=2\r\n", "S", "K", "1"},
      {"last line without line end", "[ACT1]\r\nADR_2800=123", "ACT1", "ADR_2800", "123"},
      {"UTF-16LE with byte-order mark",
       Utf16Le(u"[ACT1]\r\nADR_2800=123\r\n[MOT]\r\nADR_2830=9\r\n"), "MOT", "ADR_2830", "9"},
      {"UTF-16LE non-ASCII value", Utf16Le(u"[S]\r\nK=\u306A\u3044\r\n"), "S", "K",
       "\xE3\x81\xAA\xE3\x81\x84"},
      {"UTF-16LE surrogate pair", Utf16Le(u"[S]\r\nK=\U0001F600\r\n"), "S", "K",
       "\xF0\x9F\x98\x80"},
      {"UTF-16BE with byte-order mark", Utf16Be(u"[ACT1]\r\nADR_2800=123\r\n"), "ACT1", "ADR_2800",
       "123"},
      {"UTF-8 byte-order mark before the first section", "\xEF\xBB\xBF[ACT1]\r\nADR_2800=5\r\n",
       "ACT1", "ADR_2800", "5"},
      {"blanks around names and values", "  [ \tACT1 ]  \r\n\t ADR_2800 \v=\t 42 \v\t\r\n", "ACT1",
       "ADR_2800", "42"},
      {"blanks inside a value stay", "[ACT1]\r\nADR_2800= 4 2 \r\n", "ACT1", "ADR_2800", "4 2"},
      {"spaces around the names asked for", "[Main]\r\nKey=1\r\n", " Main ", "  Key ", "1"},
      {"blanks around names on both sides", "[ Main\t]\r\n  Key =1\r\n", "Main  ", " Key", "1"},
      {"spaces asked for in UTF-16", Utf16Le(u"[Main]\r\nKey=1\r\n"), " Main", "Key ", "1"},
      // The names asked for lose spaces only; a tab or vertical tab stays part of them.
      {"tab before a key asked for", "[Main]\r\nKey=1\r\n", "Main", "\tKey", std::nullopt},
      {"tab after a key asked for", "[Main]\r\nKey=1\r\n", "Main", "Key\t ", std::nullopt},
      {"vertical tab after a section asked for", "[Main]\r\nKey=1\r\n", " Main\v", "Key",
       std::nullopt},
      {"tab asked for in UTF-16", Utf16Le(u"[Main]\r\nKey=1\r\n"), "\tMain", "Key", std::nullopt},
      {"inner blanks of a name asked for stay", "[Main]\r\nKey=1\r\n", "Ma in", "Key",
       std::nullopt},
      {"a name of blanks only", "[S]\r\nK=1\r\n", "S", "  ", std::nullopt},
      {"names regardless of case", "[act1]\r\nadr_280A=9\r\n", "ACT1", "ADR_280a", "9"},
      {"first of duplicate keys", "[ACT1]\r\nADR_2800=1\r\nADR_2800=2\r\n", "ACT1", "ADR_2800",
       "1"},
      {"first of duplicate sections", "[ACT1]\r\nADR_2800=1\r\n[MOT]\r\n[ACT1]\r\nADR_2800=2\r\n",
       "ACT1", "ADR_2800", "1"},
      {"later duplicate section not consulted", "[ACT1]\r\nADR_2800=1\r\n[ACT1]\r\nADR_2801=2\r\n",
       "ACT1", "ADR_2801", std::nullopt},
      {"commented key", "[ACT1]\r\n;ADR_2800=1\r\n  ; ADR_2800=3\r\nADR_2800=2\r\n", "ACT1",
       "ADR_2800", "2"},
      {"commented section header", ";[ACT1]\r\nADR_2800=1\r\n", "ACT1", "ADR_2800", std::nullopt},
      {"line without =", "[ACT1]\r\nADR_2800\r\n", "ACT1", "ADR_2800", std::nullopt},
      {"empty value is present", "[ACT1]\r\nADR_2800=\r\n", "ACT1", "ADR_2800", ""},
      {"value holding =", "[S]\r\nK=a=b\r\n", "S", "K", "a=b"},
      {"double quotes", "[S]\r\nK=\"12\"\r\n", "S", "K", "12"},
      {"single quotes", "[S]\r\nK= '12' \r\n", "S", "K", "12"},
      {"unmatched quotes stay", "[S]\r\nK=\"12'\r\n", "S", "K", "\"12'"},
      {"a lone quote stays", "[S]\r\nK=\"\r\n", "S", "K", "\""},
      {"only one pair removed", "[S]\r\nK=\"\"x\"\"\r\n", "S", "K", "\"x\""},
      {"key before any section", "ADR_2800=1\r\n[ACT1]\r\n", "ACT1", "ADR_2800", std::nullopt},
      {"key of the next section", "[ACT1]\r\n[ACT2]\r\nADR_2800=1\r\n", "ACT1", "ADR_2800",
       std::nullopt},
      {"blank lines and comments between", "\r\n; made by hand\r\n[ACT1]\r\n\r\nADR_2800=8\r\n",
       "ACT1", "ADR_2800", "8"},
      {"missing section", "[ACT1]\r\nADR_2800=1\r\n", "MOT", "ADR_2800", std::nullopt},
      {"empty file", "", "ACT1", "ADR_2800", std::nullopt},
  };
  // SCOPED_TRACE adds the row's name to any failure raised in this iteration, since one EXPECT
  // serves every row.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindValue(c.file, c.section, c.key), c.value);
  }
}

// The limit counts UTF-16 units, not UTF-8 bytes, and holds for values found and for defaults
// alike.
TEST(ProfileTextRead, ResultIsCutTo255Characters) {
  const std::string nai = "\xE3\x81\xAA";        // one UTF-16 unit, three UTF-8 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // Joins n copies of s to build long values.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // 300 ASCII bytes are 300 units, so only the first 255 come back.
  EXPECT_EQ(ReadKey("[S]\r\nK=" + std::string(300, 'x') + "\r\n", "S", "K", "d"),
            std::string(255, 'x'));
  // 255 three-byte characters are 765 bytes but 255 units, so nothing is cut; with 256 copies the
  // last one is dropped.
  EXPECT_EQ(ReadKey("[S]\r\nK=" + repeat(nai, 255) + "\r\n", "S", "K", "d"), repeat(nai, 255));
  EXPECT_EQ(ReadKey("[S]\r\nK=" + repeat(nai, 256) + "\r\n", "S", "K", "d"), repeat(nai, 255));
  // A character is never split: 127 pairs fill 254 units, the 128th does not fit.
  EXPECT_EQ(ReadKey("[S]\r\nK=" + repeat(smile, 128) + "\r\n", "S", "K", "d"), repeat(smile, 127));
  // With no file text the 256-character default is cut to 255 the same way.
  EXPECT_EQ(ReadKey("", "S", "K", std::string(256, 'd')), std::string(255, 'd'));
  // A short non-ASCII default comes back whole.
  EXPECT_EQ(ReadKey("", "S", "K", "\xE3\x81\xAA\xE3\x81\x84"), "\xE3\x81\xAA\xE3\x81\x84");
}

// When the section or key is absent, ReadKey returns the default with its trailing spaces removed.
TEST(ProfileTextRead, DefaultComesBackWithoutTrailingSpaces) {
  // K's value is a quoted ' x ', so its inner blanks are part of the value found.
  const std::string file = "[S]\r\nK=' x '\r\n";
  struct Case {
    std::string defaultText, result;
  };
  // Each pair is a default and what ReadKey must return for it.
  const std::vector<Case> cases = {
      {"\xE3\x81\xAA\xE3\x81\x84", "\xE3\x81\xAA\xE3\x81\x84"},
      {"\xE3\x81\xAA\xE3\x81\x84  ", "\xE3\x81\xAA\xE3\x81\x84"},
      {"  a b   ", "  a b"},
      {"   ", ""},
      // Spaces only: a tab or vertical tab at the end stays, and so do the spaces before it.
      {"  a b \t", "  a b \t"},
      {"a\v  ", "a\v"},
      {" \t\v ", " \t\v"},
      {"", ""},
      // Trimmed first, then cut: the blanks do not count towards the 255 characters.
      {std::string(250, 'd') + std::string(10, ' '), std::string(250, 'd')},
      {std::string(300, 'd') + " ", std::string(255, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("default \"" + c.defaultText + "\"");
    // Three ways to miss: key L is absent, section T is absent, the file is empty; all must give
    // the same trimmed default.
    EXPECT_EQ(ReadKey(file, "S", "L", c.defaultText), c.result);
    EXPECT_EQ(ReadKey(file, "T", "K", c.defaultText), c.result);
    EXPECT_EQ(ReadKey("", "S", "K", c.defaultText), c.result);
  }
  // A value found in the file is not the default: its quoted blanks stay.
  EXPECT_EQ(ReadKey(file, "S", "K", "d "), " x ");
}

// One write: the file before, the section, key and value written, and the exact bytes WriteKey
// must return.
struct WriteCase {
  const char* what;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

// The rows fix where new text goes: a new key right after the last key line of its section, ahead
// of trailing comments or blank lines, and a new section at the end of the file. New lines end in
// CR LF in every row, LF files included. A replaced value keeps the key's spelling and surrounding
// blanks and loses its quotes. An open last line gets CR LF once it is written, and UTF-16 files
// keep their byte order with an odd trailing byte left last.
TEST(ProfileTextWrite, ExactBytesAfterOneWrite) {
  const std::vector<WriteCase> cases = {
      {"new file", "", "ACT1", "ADR_2800", "1", "[ACT1]\r\nADR_2800=1\r\n"},
      {"new key after the last key of its section",
       "[ACT1]\r\nADR_2800=1\r\n\r\n[ACT2]\r\nADR_2810=5\r\n", "ACT1", "ADR_2801", "2",
       "[ACT1]\r\nADR_2800=1\r\nADR_2801=2\r\n\r\n[ACT2]\r\nADR_2810=5\r\n"},
      {"new key before a closing comment", "[ACT1]\r\nADR_2800=1\r\n; end\r\n\r\n", "ACT1",
       "ADR_2801", "2", "[ACT1]\r\nADR_2800=1\r\nADR_2801=2\r\n; end\r\n\r\n"},
      {"first key right after the header", "[ACT1]\r\n; note\r\n", "ACT1", "ADR_2800", "0",
       "[ACT1]\r\nADR_2800=0\r\n; note\r\n"},
      {"first key after a header at the very end", "[ACT1]", "ACT1", "ADR_2800", "0",
       "[ACT1]\r\nADR_2800=0\r\n"},
      {"new key after a last line without line end", "[ACT1]\r\nADR_2800=1", "ACT1", "ADR_2801",
       "2", "[ACT1]\r\nADR_2800=1\r\nADR_2801=2\r\n"},
      {"new key in an LF file", "[ACT1]\nADR_2800=1\n", "ACT1", "ADR_2801", "2",
       "[ACT1]\nADR_2800=1\nADR_2801=2\r\n"},
      {"value replaced in place, spelling and blanks kept", "[act1]\r\n adr_2800 = 17 \r\n", "ACT1",
       "ADR_2800", "65535", "[act1]\r\n adr_2800 = 65535 \r\n"},
      {"quoted value replaced", "[S]\r\nK=\"17\"\r\n", "S", "K", "3", "[S]\r\nK=3\r\n"},
      {"empty value filled", "[S]\r\nK=\r\nL=1\r\n", "S", "K", "5", "[S]\r\nK=5\r\nL=1\r\n"},
      {"blank value filled right after =", "[S]\r\nK=  \r\n", "S", "K", "5", "[S]\r\nK=5  \r\n"},
      {"value on a last line without line end: CRLF after it", "[ACT1]\r\nADR_2800=1", "ACT1",
       "ADR_2800", "2", "[ACT1]\r\nADR_2800=2\r\n"},
      {"... after the blanks that followed the old value", "[S]\r\nK = 1 \t", "S", "K", "2",
       "[S]\r\nK = 2 \t\r\n"},
      {"... an empty value filled", "[S]\r\nK=", "S", "K", "7", "[S]\r\nK=7\r\n"},
      {"... a blank value filled", "[S]\r\nK=  ", "S", "K", "7", "[S]\r\nK=7  \r\n"},
      {"... a quoted value", "[S]\r\nK=\"1\"", "S", "K", "", "[S]\r\nK=\r\n"},
      {"... in an LF file", "[S]\nK=1", "S", "K", "2", "[S]\nK=2\r\n"},
      {"... in UTF-16LE", Utf16Le(u"[S]\r\nK=1"), "S", "K", "22", Utf16Le(u"[S]\r\nK=22\r\n")},
      {"... in UTF-16LE, odd last byte kept at the end", Utf16Le(u"[S]\r\nK=1") + "\x01", "S", "K",
       "2", Utf16Le(u"[S]\r\nK=2\r\n") + "\x01"},
      {"value on a last line ended by a lone CR", "[S]\rK=1\r", "S", "K", "2", "[S]\rK=2\r"},
      {"a key above an open last line gets no line end", "[S]\r\nK=1\r\nL=2", "S", "K", "3",
       "[S]\r\nK=3\r\nL=2"},
      {"value cut by a lone CR replaced", "[S]\r\nK=12\r34\r\n", "S", "K", "5",
       "[S]\r\nK=5\r34\r\n"},
      {"new key after a line ended by a lone CR", "[S]\rK=1\r[T]\rA=1\r", "S", "L", "2",
       "[S]\rK=1\rL=2\r\n[T]\rA=1\r"},
      {"new key after CR right before CR LF", "[S]\r\nK=1\r\r\n", "S", "L", "2",
       "[S]\r\nK=1\rL=2\r\n\r\n"},
      {"new section after a lone CR", "[S]\rK=1\r", "T", "A", "1", "[S]\rK=1\r[T]\r\nA=1\r\n"},
      {"value emptied", "[S]\r\nK=17\r\n", "S", "K", "", "[S]\r\nK=\r\n"},
      {"first of duplicate keys changed", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "3",
       "[S]\r\nK=3\r\nK=2\r\n"},
      {"first of duplicate sections gets the key", "[S]\r\nA=1\r\n[S]\r\nB=2\r\n", "s", "B", "3",
       "[S]\r\nA=1\r\nB=3\r\n[S]\r\nB=2\r\n"},
      {"new section after a line end", "[ACT1]\r\nADR_2800=1\r\n", "MOT", "ADR_2830", "0",
       "[ACT1]\r\nADR_2800=1\r\n[MOT]\r\nADR_2830=0\r\n"},
      {"new section, CRLF first", "[ACT1]\r\nADR_2800=1", "MOT", "ADR_2830", "0",
       "[ACT1]\r\nADR_2800=1\r\n[MOT]\r\nADR_2830=0\r\n"},
      {"new section in an LF file", "[ACT1]\nADR_2800=1\n", "MOT", "ADR_2830", "0",
       "[ACT1]\nADR_2800=1\n[MOT]\r\nADR_2830=0\r\n"},
      {"new section after trailing comments", "[A]\r\nK=1\r\n\r\n; bye", "B", "K", "2",
       "[A]\r\nK=1\r\n\r\n; bye\r\n[B]\r\nK=2\r\n"},
      {"text before the first section untouched", "; zlk\r\nK=0\r\n", "S", "K", "1",
       "; zlk\r\nK=0\r\n[S]\r\nK=1\r\n"},
      {"UTF-8 byte-order mark kept", "\xEF\xBB\xBF[ACT1]\r\nADR_2800=1\r\n", "ACT1", "ADR_2801",
       "2", "\xEF\xBB\xBF[ACT1]\r\nADR_2800=1\r\nADR_2801=2\r\n"},
      {"UTF-8 byte-order mark alone: a line end first", "\xEF\xBB\xBF", "ACT1", "ADR_2800", "1",
       "\xEF\xBB\xBF\r\n[ACT1]\r\nADR_2800=1\r\n"},
      {"UTF-16LE value replaced", Utf16Le(u"[ACT1]\r\nADR_2800 = 1\r\n"), "ACT1", "ADR_2800",
       "65535", Utf16Le(u"[ACT1]\r\nADR_2800 = 65535\r\n")},
      {"UTF-16LE key added", Utf16Le(u"[ACT1]\r\nADR_2800=1\r\n[MOT]\r\n"), "ACT1", "ADR_2801", "2",
       Utf16Le(u"[ACT1]\r\nADR_2800=1\r\nADR_2801=2\r\n[MOT]\r\n")},
      {"UTF-16LE section appended", Utf16Le(u"[ACT1]\r\nADR_2800=1"), "MOT", "ADR_2830", "-1",
       Utf16Le(u"[ACT1]\r\nADR_2800=1\r\n[MOT]\r\nADR_2830=-1\r\n")},
      {"UTF-16LE byte-order mark alone: a line end first", Utf16Le(u""), "ACT1", "ADR_2800", "1",
       Utf16Le(u"\r\n[ACT1]\r\nADR_2800=1\r\n")},
      {"UTF-16BE byte-order mark alone: a line end first", Utf16Be(u""), "S", "K", "1",
       Utf16Be(u"\r\n[S]\r\nK=1\r\n")},
      {"UTF-16LE ending in a line end: none added", Utf16Le(u"\r\n"), "S", "K", "1",
       Utf16Le(u"\r\n[S]\r\nK=1\r\n")},
      {"UTF-16BE stays big-endian", Utf16Be(u"[ACT1]\r\nADR_2800=1\r\n"), "ACT1", "ADR_2800", "22",
       Utf16Be(u"[ACT1]\r\nADR_2800=22\r\n")},
      {"UTF-16LE odd last byte kept at the end", Utf16Le(u"[S]\r\nK=1") + "\x01", "S", "L", "2",
       Utf16Le(u"[S]\r\nK=1\r\nL=2\r\n") + "\x01"},
      {"UTF-16LE non-ASCII value", Utf16Le(u"[S]\r\n"), "S", "K", "\xE3\x81\xAA\xE3\x81\x84",
       Utf16Le(u"[S]\r\nK=\u306A\u3044\r\n")},
  };
  // Each row starts from its own before text, so no row depends on another.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> after = WriteKey(c.before, c.section, c.key, c.value);
    // ASSERT leaves the whole test on a refused write, before *after is read.
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, c.after);
    // Reading the result back must give the value written, tying WriteKey to FindValue's rules.
    EXPECT_EQ(FindValue(*after, c.section, c.key), c.value);
  }
}

// WriteKey returns nullopt for any name or value that would not read back as written.
TEST(ProfileTextWrite, RefusesWhatCannotStandInALine) {
  const std::string file = "[S]\r\nK=1\r\n";
  struct Case {
    std::string section, key, value;
  };
  // Refused: an empty section or key, a section with a leading space or a ']', a key holding '=',
  // a key beginning with '[' or ';', a key with a trailing tab, and a CR or LF in a name or value,
  // which would start a line of its own.
  const std::vector<Case> cases = {
      {"", "K", "1"},     {" S", "K", "1"},   {"S]", "K", "1"},       {"S\r\nX", "K", "1"},
      {"S", "", "1"},     {"S", "A=B", "1"},  {"S", "[K", "1"},       {"S", ";K", "1"},
      {"S", "K\t", "1"},  {"S", "K\nL", "1"}, {"S", "K", "1\r\n[X]"}, {"S", "K", "1\r[X]"},
      {"S\rX", "K", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + "/" + c.key + "/" + c.value);
    // The file is the same every time, so each refusal comes from the names or value alone.
    EXPECT_FALSE(WriteKey(file, c.section, c.key, c.value).has_value());
  }
  // A read takes the same space-ended names without their spaces; a write never does.
  EXPECT_EQ(FindValue(file, " S", "K "), "1");
  // Text that is no UTF-8 cannot be put into a UTF-16 file.
  EXPECT_FALSE(WriteKey(Utf16Le(u"[S]\r\n"), "S", "K", "\xFF").has_value());
}

// Windows reads a file without a byte-order mark in its ANSI code page. A stand-in for one:
// Latin-1, where bytes 0x80 to 0xFF are U+0080 to U+00FF and nothing above has a form.
class Latin1 final : public CodePage {
 public:
  // Reporting false makes these conversions matter: as the tests below show, a file without a
  // byte-order mark is read and written through them.
  bool IsUtf8() const override { return false; }
  // Each byte is one character: ASCII is copied, and a byte from 0x80 up becomes two UTF-8 bytes.
  std::string ToUtf8(std::string_view bytes) const override {
    std::string out;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out.push_back(c);
      } else {
        // The lead byte C2 or C3 carries the top two bits: 0xFC gives C3 BC, and 0xDF gives C3 9F.
        out.push_back(static_cast<char>(0xC0 | b >> 6));
        out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    return out;
  }
  // Only ASCII and two-byte sequences led by C2 or C3, which cover U+0080 to U+00FF, have a form
  // here; any other byte, or a lead byte at the very end, gives nullopt.
  std::optional<std::string> FromUtf8(std::string_view text) const override {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        out.push_back(text[i]);
      } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
        // Rebuilds the byte from the lead's low two bits and the next byte's low six: C3 A4 gives
        // 0xE4.
        out.push_back(
            static_cast<char>((b & 0x03) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F)));
      } else {
        return std::nullopt;
      }
    }
    return out;
  }
};

// The file holds Latin-1 bytes, while the names and values asked for and returned are UTF-8,
// converted through the code page passed in.
TEST(ProfileTextCodePage, AFileWithoutAByteOrderMarkIsInTheCodePage) {
  const Latin1 latin1;
  const std::string file =
      "[Stra\xDF"
      "e]\r\nName=Gr\xFC\xDF"
      "e\r\n; \xA7 kept\r\nADR_2800=1\r\n";

  // The section's byte DF in the file matches the C3 9F asked for only once decoded through
  // latin1.
  EXPECT_EQ(FindValue(file,
                      "Stra\xC3\x9F"
                      "e",
                      "Name", latin1),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  // Read as UTF-8 the same bytes would not be found.
  EXPECT_EQ(FindValue(file,
                      "Stra\xC3\x9F"
                      "e",
                      "Name"),
            std::nullopt);

  // The new value goes in in the code page; every other byte stays.
  EXPECT_EQ(WriteKey(file,
                     "Stra\xC3\x9F"
                     "e",
                     "Name", "K\xC3\xA4se", latin1),
            "[Stra\xDF"
            "e]\r\nName=K\xE4se\r\n; \xA7 kept\r\nADR_2800=1\r\n");
  // A new key leaves every existing byte as it was, the Latin-1 comment included, and adds its
  // line after ADR_2800.
  EXPECT_EQ(WriteKey(file,
                     "Stra\xC3\x9F"
                     "e",
                     "ADR_2801", "2", latin1),
            "[Stra\xDF"
            "e]\r\nName=Gr\xFC\xDF"
            "e\r\n; \xA7 kept\r\nADR_2800=1\r\nADR_2801=2\r\n");
  // A character that the code page cannot hold is refused, not written as something else.
  EXPECT_EQ(WriteKey(file,
                     "Stra\xC3\x9F"
                     "e",
                     "Name", "\xE3\x81\xAA", latin1),
            std::nullopt);
}

// With a byte-order mark the code page is not consulted: UTF-8 stays UTF-8 and UTF-16 is decoded
// as UTF-16.
TEST(ProfileTextCodePage, FilesWithAByteOrderMarkKeepTheirOwnEncoding) {
  const Latin1 latin1;
  const std::string utf8 =
      "\xEF\xBB\xBF[A]\r\nName=Gr\xC3\xBC\xC3\x9F"
      "e\r\n";
  EXPECT_EQ(FindValue(utf8, "A", "Name", latin1),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  // The new value goes in as its UTF-8 bytes, not converted to Latin-1, so the file grows by
  // exactly the new line.
  EXPECT_EQ(WriteKey(utf8, "A", "K", "\xC3\xA4", latin1), utf8 + "K=\xC3\xA4\r\n");
  // ü and ß are one UTF-16 unit each and come back as two UTF-8 bytes each.
  const std::string utf16 = Utf16Le(u"[A]\r\nName=Gr\u00fc\u00dfe\r\n");
  EXPECT_EQ(FindValue(utf16, "A", "Name", latin1),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
}

}  // namespace
}  // namespace quensel::profile_text
