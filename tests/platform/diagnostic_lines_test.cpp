// Diagnostic lines cannot be forged: whatever an outside text holds (a folder's name, a
// device's serial number), one failure is one line on standard error, and no control
// character reaches the terminal or the journal raw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/profile_file.h"
#include "link/controller_link.h"
#include "platform/escaped_text.h"
#include "platform/linux/linux_file_store.h"
#include "platform/system_layers.h"
#include "sim/memory_bus.h"

namespace quensel {
namespace {

namespace fs = std::filesystem;

TEST(EscapeControlCharacters, WritesEveryControlCharacterAsAnEscape) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain text, a path /home/t/Quensel", "plain text, a path /home/t/Quensel"},
      {"line\nbreak", "line\\nbreak"},
      {"carriage\rreturn", "carriage\\rreturn"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0inside", 10), "nul\\x00inside"},
      {"\x1b[2Kerased", "\\x1b[2Kerased"},
      {"bell\a, backspace\b, form feed\f, vertical tab\v",
       "bell\\x07, backspace\\x08, "
       "form feed\\x0c, vertical tab\\x0b"},
      {"\x1f and \x7f", "\\x1f and \\x7f"},
      // C1 controls written in UTF-8 (U+0085 next line, U+009B control sequence introducer)
      // and the line and paragraph separators.
      {"a\xc2\x85"
       "b\xc2\x9b"
       "c",
       "a\\u0085b\\u009bc"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a\\u2028b\\u2029c"},
      // Bytes that are no UTF-8: a lone C1 byte, a cut sequence, an overlong slash.
      {"a\x9b"
       "b",
       "a\\x9bb"},
      {"a\xe2\x80", "a\\xe2\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      // Other text stays as it is, backslashes too.
      {"M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {"USB\\VID_1D7A&PID_3100 C:\\Users\\t", "USB\\VID_1D7A&PID_3100 C:\\Users\\t"},
      {"\xc2\xa0no-break space", "\xc2\xa0no-break space"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped);
  }
}

// What the system's log wrote to standard error while it was captured.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedStandardError() {
    Release();
    std::fclose(file_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string Text() {
    Release();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  void Release() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Counts the lines it is given and hands them on to the system's log.
class CountedLog : public DiagnosticLog {
 public:
  explicit CountedLog(DiagnosticLog& log) : log_(log) {}
  void Line(std::string_view text) override {
    ++lines;
    log_.Line(text);
  }
  int lines = 0;

 private:
  DiagnosticLog& log_;
};

// `output` is `lines` lines, with nothing but printable text (and UTF-8) in them.
void ExpectLines(const std::string& output, int lines, const std::string& what) {
  EXPECT_GT(lines, 0) << what;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), lines) << what << ": " << output;
  EXPECT_TRUE(output.ends_with('\n')) << what;
  for (const char c : output.substr(0, output.empty() ? 0 : output.size() - 1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') continue;
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << what << ": byte " << int{byte};
  }
}

std::vector<char> ControlCharacters() {
  std::vector<char> all;
  for (int c = 1; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  all.push_back('\x7f');
  return all;
}

std::string Shown(char c) {
  return "control character " + std::to_string(static_cast<unsigned char>(c));
}

TEST(DiagnosticLines, AFolderNameWithAControlCharacterGivesOneLine) {
  SystemLayers system = MakeSystemLayers();
  std::string pattern = (fs::temp_directory_path() / "quensel-lines-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  for (const char c : ControlCharacters()) {
    const std::string name = std::string("site") + c + "Opening the controller's port COM1 failed";
    // zlk.ini is a folder there: the write fails and says so, naming the path.
    fs::create_directories(root / name / "zlk.ini");
    linux_platform::LinuxFileStore store;
    CountedLog log(*system.log);
    ProfileFile profile(store, log);
    std::string output;
    {
      CapturedStandardError captured;
      EXPECT_FALSE(
          profile.WriteString((root / name / "zlk.ini").string(), "ACT1", "ADR_2800", "1"));
      output = captured.Text();
    }
    ExpectLines(output, log.lines, Shown(c));
    EXPECT_NE(output.find(EscapeControlCharacters(name)), std::string::npos) << output;
  }
  fs::remove_all(root);
}

TEST(DiagnosticLines, ASerialNumberWithAControlCharacterGivesOneLine) {
  SystemLayers system = MakeSystemLayers();
  for (const char c : ControlCharacters()) {
    sim::VirtualClock clock;
    sim::MemoryBus bus{clock};
    CountedLog log(*system.log);
    ControllerLink link{clock, bus, bus, log};
    const std::string serial =
        std::string("USB serial SIM") + c + "Looking for the controller failed";
    bus.Attach({});
    bus.SetIdentity(0, {serial, "USB port 1-1"});
    ASSERT_TRUE(link.DiscoverAndOpen());
    // Another unit in its place while it is away: the line names both identities.
    sim::MemoryBus::StandIn standIn;
    standIn.unplugsIt = true;
    standIn.identity = DeviceIdentity{serial, "USB port 1-2"};
    bus.AttachStandIn(standIn);
    std::string output;
    {
      CapturedStandardError captured;
      EXPECT_FALSE(link.RestartController());
      output = captured.Text();
    }
    ExpectLines(output, log.lines, Shown(c));
    EXPECT_NE(output.find(EscapeControlCharacters(serial) + " at USB port 1-2"), std::string::npos)
        << output;
  }
}

}  // namespace
}  // namespace quensel
