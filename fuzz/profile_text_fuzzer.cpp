// Arbitrary bytes as a profile file: reading and writing must never crash, overrun or hang;
// blanks around the names asked for and the kind of line end never change what a read
// finds; a write must read back, change no other key, be idempotent and leave the written
// key's line ended.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "data/decimal_text.h"
#include "data/profile_text.h"

namespace {

using namespace quensel;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "profile fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Names as the data file uses them and as hand edits spell them; also names found in the
// seed files, so that writes hit existing sections and keys.
constexpr const char* kSections[] = {"ACT1",          "act1", "ACT2", "MOT", "BASE_PARAMETER",
                                     "MOT_PARAMETER", "S",    "s",    "A"};
constexpr const char* kKeys[] = {"ADR_2800", "adr_2800", "ADR_280f", "ADR_2830", "ADR_50bc",
                                 "K",        "k",        "L",        "B"};
constexpr const char* kValues[] = {"0", "65535", "-1", "-2147483648", "", "17"};

template <std::size_t N>
std::string Pick(FuzzedDataProvider& in, const char* const (&table)[N]) {
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

bool BlankEnds(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

enum class Encoding { kEightBit, kUtf16Le, kUtf16Be };
Encoding EncodingOf(const std::string& file) {
  if (file.rfind("\xFF\xFE", 0) == 0) return Encoding::kUtf16Le;
  if (file.rfind("\xFE\xFF", 0) == 0) return Encoding::kUtf16Be;
  return Encoding::kEightBit;
}

// The file with every LF code unit turned into a CR: each CR LF becomes two lone CRs (a line
// end and an empty line), each LF a lone CR.
std::string LineEndsAsLoneCr(std::string file) {
  const Encoding encoding = EncodingOf(file);
  if (encoding == Encoding::kEightBit) {
    for (char& c : file) {
      if (c == '\n') c = '\r';
    }
    return file;
  }
  const std::size_t low = encoding == Encoding::kUtf16Le ? 0 : 1;
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
    if (file[i + low] == '\n' && file[i + 1 - low] == '\0') file[i + low] = '\r';
  }
  return file;
}

// ASCII `text` appended in the file's encoding, or nullopt when a stray odd byte ends a
// UTF-16 file.
std::optional<std::string> Appended(std::string file, const std::string& text) {
  const Encoding encoding = EncodingOf(file);
  if (encoding != Encoding::kEightBit && file.size() % 2 != 0) return std::nullopt;
  for (char c : text) {
    if (encoding == Encoding::kUtf16Be) file.push_back('\0');
    file.push_back(c);
    if (encoding == Encoding::kUtf16Le) file.push_back('\0');
  }
  return file;
}

bool Quoted(const std::string& s) {
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Choices come from the end of the input, so a seed file stays mostly whole.
  const bool freeNames = in.ConsumeBool();
  std::string section, key, value;
  if (freeNames) {
    section = in.ConsumeRandomLengthString(24);
    key = in.ConsumeRandomLengthString(24);
    value = in.ConsumeRandomLengthString(300);
  } else {
    section = Pick(in, kSections);
    key = Pick(in, kKeys);
    value = Pick(in, kValues);
  }
  const std::string otherSection = Pick(in, kSections);
  const std::string otherKey = Pick(in, kKeys);
  const std::string file = in.ConsumeRemainingBytesAsString();

  const auto found = profile_text::FindValue(file, section, key);
  const std::string read = profile_text::ReadKey(file, section, key, "\xE3\x81\xAA\xE3\x81\x84");
  Check(read == profile_text::CutToMaxChars(found ? *found : "\xE3\x81\xAA\xE3\x81\x84"),
        "read gives the value or the default");
  Check(profile_text::CutToMaxChars(read) == read, "read is within 255 characters");
  Check(profile_text::ReadKey(file, section, key, "\xE3\x81\xAA\xE3\x81\x84   ") == read,
        "the default comes back without trailing spaces");
  Check(profile_text::FindValue(file, "  " + section + " ", " " + key + "  ") == found,
        "spaces around the names asked for are not part of them");
  Check(profile_text::FindValue(LineEndsAsLoneCr(file), section, key) == found,
        "a lone CR ends a line as LF and CR LF do");
  (void)ParseDecimal(read);
  (void)ParseDecimal(file);

  const auto written = profile_text::WriteKey(file, section, key, value);
  if (!written) {
    Check(freeNames, "a plain name and value are always written");
    return 0;
  }
  const auto back = profile_text::FindValue(*written, section, key);
  Check(back.has_value(), "a written key is found");
  if (const auto more = Appended(*written, "[Q]\r\nX=1")) {
    Check(profile_text::FindValue(*more, section, key) == back,
          "the written key's line is ended: text after it is not part of its value");
  }
  if (!BlankEnds(value) && !Quoted(value)) {
    Check(*back == value, "a written value reads back");
    Check(profile_text::WriteKey(*written, section, key, value) == written,
          "writing the same value again changes nothing");
  }
  if (!(SameName(otherSection, section) && SameName(otherKey, key))) {
    Check(profile_text::FindValue(file, otherSection, otherKey) ==
              profile_text::FindValue(*written, otherSection, otherKey),
          "other keys keep their values");
  }
  return 0;
}
