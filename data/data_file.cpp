/*
 * Spells register values as INI keys and texts and reads them back through ProfileFile, for the
 * file whose path Path forms and DataFileAt carries into each call. Every method taking a path
 * treats an empty one as no file: reads give nothing and writes give false without reaching the
 * store. A read tells a missing key from a present one by passing a marker as the default text.
 */
#include "data/data_file.h"

#include <cstdio>
#include <vector>

#include "data/decimal_text.h"

namespace quensel {
namespace {

constexpr std::string_view kFileName = "zlk.ini";

// The default text of every read: a key is missing exactly when the read gives back this
// text and nothing more. No value that this system writes can look like it.
constexpr std::string_view kMissingMarker = "\xE3\x81\xAA\xE3\x81\x84";  // "ない"

constexpr std::string_view kAdjustmentSection = "HOME_ADJUSTMENT";
constexpr std::string_view kOverriddenKey = "PARAMETERS_OVERRIDDEN";

// The folder a path names its file in, as written.
std::string FolderOf(const std::string& path) {
  // Either separator ends the folder, so "C:\a\zlk.ini" gives "C:\a"; a file at the root,
  // "/zlk.ini", gives "/" rather than an empty name, and a bare file name gives ".".
  const std::size_t end = path.find_last_of("/\\");
  if (end == std::string::npos) return ".";
  return path.substr(0, end == 0 ? 1 : end);
}

}  // namespace

std::string KeyFor(std::uint16_t address) {
  char key[16];
  // Four lowercase hex digits, zero-padded: 0x2800 gives "ADR_2800" and 0xab gives "ADR_00ab"; no
  // 16-bit address needs more than the 16 bytes.
  std::snprintf(key, sizeof key, "ADR_%04x", static_cast<unsigned>(address));
  return key;
}

std::string DataFile::Path() {
  std::string path = profile_.CurrentDirectory();
  if (path.empty()) return {};
  // Joined with the directory's own separator: a backslash in a Windows path (C:\Users\...),
  // a slash in any other.
  const char separator =
      path.find('/') == std::string::npos && path.find('\\') != std::string::npos ? '\\' : '/';
  if (path.back() != separator) path += separator;
  return path + std::string(kFileName);
}

DataFileAt DataFile::At(std::string path) { return {*this, std::move(path)}; }

bool DataFile::Write(const std::string& path, std::string_view section, std::uint16_t address,
                     std::uint32_t value, Width width) {
  if (path.empty()) return false;
  // A register's word is unsigned text; a 32-bit value is signed text.
  const std::string text = width == Width::kWord ? std::to_string(static_cast<std::uint16_t>(value))
                                                 : std::to_string(static_cast<std::int32_t>(value));
  // The same bits give different texts: 0xFFFFFFFF as kWord keeps its low 16 bits, "65535", and as
  // kLong reads as signed, "-1".
  return profile_.WriteString(path, section, KeyFor(address), text);
}

bool DataFile::WriteWords(const std::string& path, std::span<const ModelWord> words) {
  if (path.empty()) return false;
  std::vector<std::string> keys;
  std::vector<std::string> texts;
  keys.reserve(words.size());
  texts.reserve(words.size());
  std::vector<ProfileFile::Entry> entries;
  entries.reserve(words.size());
  for (const ModelWord& w : words) {
    keys.push_back(KeyFor(w.address));
    texts.push_back(std::to_string(w.word));
  }
  // Views into keys and texts are taken only after both vectors are filled, so no later push_back
  // can move the strings the entries point into; both vectors outlive the one WriteStrings call.
  for (std::size_t i = 0; i < words.size(); ++i) {
    entries.push_back({words[i].section, keys[i], texts[i]});
  }
  return profile_.WriteStrings(path, entries);
}

std::unique_ptr<WriterHold> DataFile::HoldForWriting(const std::string& path) {
  if (path.empty()) return nullptr;
  Expected<std::unique_ptr<WriterHold>> hold = files_.HoldForWriting(path);
  if (hold) return std::move(hold).Value();
  // Only a hold taken by another run gets its own message; any other failure is told with the
  // store's description.
  if (hold.failure().kind == FailureKind::kHeldByAnotherRun) {
    log_.Line("Writing " + path + " refused: another run holds its folder " + FolderOf(path) +
              " (a backup, Post-replacement or home position adjustment in another window or "
              "quensel-cli); try again when it has ended");
  } else {
    log_.Line("Writing " + path + " is not possible: " + Describe(hold.failure()));
  }
  return nullptr;
}

std::optional<std::string> DataFile::Read(const std::string& path, std::string_view section,
                                          std::uint16_t address) {
  if (path.empty()) return std::nullopt;
  std::string text = profile_.ReadString(path, section, KeyFor(address), kMissingMarker);
  if (text == kMissingMarker) return std::nullopt;
  return text;
}

std::int32_t DataFile::Convert(std::string_view text) { return ParseDecimal(text); }

bool DataFile::BlockHolds(const std::string& path, const regs::ModelBlock& block) {
  regs::BlockChecksum sum;
  // Addresses run from first to last, and any missing key gives false. Each word before the last
  // goes into the sum, and the last is tested with sum.Holds: for 0x2800 to 0x2802, two words are
  // added and the third is tested.
  for (std::uint16_t address = block.first;; ++address) {
    const std::optional<std::string> text = Read(path, block.section, address);
    if (!text) return false;
    const std::uint16_t word = ConvertWord(*text);
    if (address == block.last) return sum.Holds(word);
    sum.Add(word);
  }
}

bool DataFile::ModelBlocksHold(const std::string& path) {
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    if (!BlockHolds(path, block)) return false;
  }
  return true;
}

bool DataFile::ParametersOverridden(const std::string& path) {
  if (path.empty()) return false;
  // A missing key or file reads as "0", not overridden; only text whose leading number is exactly
  // 1 counts, so "2" is false.
  const std::string text = profile_.ReadString(path, kAdjustmentSection, kOverriddenKey, "0");
  return Convert(text) == 1;
}

bool DataFile::SetParametersOverridden(const std::string& path, bool overridden) {
  if (path.empty()) return false;
  return profile_.WriteString(path, kAdjustmentSection, kOverriddenKey, overridden ? "1" : "0");
}

}  // namespace quensel
