// zlk.ini without a byte-order mark is read and written in the active ANSI code page, as the
// Windows profile functions do. ctest runs this program twice under Wine: in a Western
// locale (code page 1252) and a Japanese one (932); each case runs under its own.
#include "platform/windows/ansi_code_page.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "data/data_file.h"
#include "data/profile_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_file_store.h"

namespace quensel::windows_platform {
namespace {

class AnsiFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    path_ = std::wstring(base) + L"quensel-cp-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }

  void Put(const std::string& bytes) {
    ASSERT_TRUE(store_.Rewrite(Narrow(path_), [&](const auto&) { return bytes; }));
  }
  std::string Bytes() {
    const Expected<std::string> bytes = store_.ReadWhole(Narrow(path_));
    return bytes ? bytes.Value() : std::string("(unreadable)");
  }
  Win32FileStore store_;
  AnsiCodePage codePage_;
  std::wstring path_;
};

TEST_F(AnsiFile, RunsUnderOneOfTheCodePagesItKnows) {
  EXPECT_TRUE(GetACP() == 1252 || GetACP() == 932) << GetACP();
  EXPECT_FALSE(codePage_.IsUtf8());
}

TEST_F(AnsiFile, Cp1252TextIsReadAndWrittenInTheCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "for code page 1252; this is " << GetACP();
  Put("[Stra\xDF"
      "e]\r\nName=Gr\xFC\xDF"
      "e\r\n");
  ProfileFile profile(store_, DiagnosticLog::Discard(), codePage_);
  EXPECT_EQ(profile.ReadString(Narrow(path_),
                               "Stra\xC3\x9F"
                               "e",
                               "Name", "-"),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  ASSERT_TRUE(profile.WriteString(Narrow(path_),
                                  "Stra\xC3\x9F"
                                  "e",
                                  "Name", "K\xC3\xA4se \xE2\x82\xAC"));
  EXPECT_EQ(Bytes(),
            "[Stra\xDF"
            "e]\r\nName=K\xE4se \x80\r\n");
  // No form in 1252: refused, and the file stays as it was.
  EXPECT_FALSE(profile.WriteString(Narrow(path_),
                                   "Stra\xC3\x9F"
                                   "e",
                                   "Name", "\xE3\x81\xAA"));
  EXPECT_EQ(Bytes(),
            "[Stra\xDF"
            "e]\r\nName=K\xE4se \x80\r\n");
}

TEST_F(AnsiFile, Cp932MarkerValueCountsAsMissingAsOnJapaneseWindows) {
  if (GetACP() != 932) GTEST_SKIP() << "for code page 932; this is " << GetACP();
  // "ない" in Shift-JIS: the default text of every read, so the key counts as missing.
  Put("[ACT1]\r\nADR_2800=\x82\xC8\x82\xA2\r\nADR_2801=7\r\n");
  DataFile file(store_, DiagnosticLog::Discard(), codePage_);
  EXPECT_EQ(file.At(Narrow(path_)).Read("ACT1", 0x2800), std::nullopt);
  EXPECT_EQ(file.At(Narrow(path_)).Read("ACT1", 0x2801), "7");
  // Read as UTF-8 the same bytes are a present key.
  DataFile asUtf8(store_, DiagnosticLog::Discard());
  EXPECT_NE(asUtf8.At(Narrow(path_)).Read("ACT1", 0x2800), std::nullopt);

  ASSERT_TRUE(file.At(Narrow(path_)).Write("ACT1", 0x2802, 784, DataFile::Width::kWord));
  EXPECT_EQ(Bytes(), "[ACT1]\r\nADR_2800=\x82\xC8\x82\xA2\r\nADR_2801=7\r\nADR_2802=784\r\n");
}

TEST_F(AnsiFile, Cp932TextThatDoesNotComeBackWholeIsNotRewritten) {
  if (GetACP() != 932) GTEST_SKIP() << "for code page 932; this is " << GetACP();
  // A lead byte with no trail byte: decoding loses it, so rewriting would change the file
  // beyond the key written.
  const std::string broken = "[ACT1]\r\n; \x82\r\nADR_2800=1\r\n";
  Put(broken);
  DataFile file(store_, DiagnosticLog::Discard(), codePage_);
  EXPECT_FALSE(file.At(Narrow(path_)).Write("ACT1", 0x2800, 2, DataFile::Width::kWord));
  EXPECT_EQ(Bytes(), broken);
}

}  // namespace
}  // namespace quensel::windows_platform
