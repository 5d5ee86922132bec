// Whole-file reads and replacement with the Win32 file calls, in a fresh folder.
#include "platform/windows/win32_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace quensel::windows_platform {
namespace {

// Like the store fixture, but paths stay UTF-16 and the free functions return Win32 error codes as
// DWORD rather than Expected.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    // A name outside ASCII: every call must take UTF-16 paths.
    folder_ = std::wstring(base) + L"quensel-files-\u00e4\u65e5-" +
              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    path_ = folder_ + L"\\zlk.ini";
  }
  void TearDown() override {
    for (const std::wstring& name : Names()) {
      const std::wstring full = folder_ + L"\\" + name;
      // Tests set the file read-only, and DeleteFileW refuses such files, so the attribute is
      // cleared before deleting; whatever still fails to delete is tried as a folder.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(full.c_str())) RemoveDirectoryW(full.c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }

  // The folder's entries, "." and ".." left out.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
  }

  std::string Contents() const {
    std::string bytes;
    // ReadWholeFile fills bytes through its out-parameter; any code other than ERROR_SUCCESS
    // records a non-fatal failure, and the bytes returned are whatever was filled in.
    EXPECT_EQ(ReadWholeFile(path_, bytes), static_cast<DWORD>(ERROR_SUCCESS));
    return bytes;
  }

  std::wstring folder_;
  std::wstring path_;
};

TEST_F(Win32Files, CreatesThenReplacesTheFileAndLeavesNothingElse) {
  std::string bytes;
  // A missing file is reported as ERROR_FILE_NOT_FOUND, whereas a missing parent folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(ReadWholeFile(path_, bytes), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  ASSERT_EQ(ReplaceWholeFile(path_, "[ACT1]\r\nADR_2800=1\r\n"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Contents(), "[ACT1]\r\nADR_2800=1\r\n");

  // Bytes as they are: NULs (UTF-16 files) and more than one read's worth.
  const std::string big = std::string("\xFF\xFE[\0A\0]\0", 8) + std::string(100000, 'x');
  ASSERT_EQ(ReplaceWholeFile(path_, big), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Contents(), big);
  // A single entry shows that no temporary file is left behind by either replacement.
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
}

TEST_F(Win32Files, AReadOnlyFileIsNotReplaced) {
  ASSERT_EQ(ReplaceWholeFile(path_, "old"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY));

  // The read-only attribute is reported as ERROR_FILE_READ_ONLY, and the old bytes stay.
  EXPECT_EQ(ReplaceWholeFile(path_, "new"), static_cast<DWORD>(ERROR_FILE_READ_ONLY));
  EXPECT_EQ(Contents(), "old");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
}

TEST_F(Win32Files, AFolderInThePlaceOfTheFileIsLeftAlone) {
  ASSERT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
  // A directory at the file's path is refused with ERROR_BAD_FILE_TYPE and is neither removed nor
  // joined by any other entry.
  EXPECT_EQ(ReplaceWholeFile(path_, "new"), static_cast<DWORD>(ERROR_BAD_FILE_TYPE));
  EXPECT_NE(GetFileAttributesW(path_.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
}

TEST_F(Win32Files, AMissingFolderFailsAndCreatesNothing) {
  const std::wstring inMissing = folder_ + L"\\missing\\zlk.ini";
  EXPECT_EQ(ReplaceWholeFile(inMissing, "new"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(Names().empty());
}

TEST_F(Win32Files, TheCurrentDirectoryComesBackAsSet) {
  std::wstring before;
  // The starting directory is read through the function under test itself, so it can be restored
  // below.
  ASSERT_EQ(CurrentDirectory(before), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  std::wstring now;
  EXPECT_EQ(CurrentDirectory(now), static_cast<DWORD>(ERROR_SUCCESS));
  // The directory is restored before the comparison, so the process never stays in the test
  // folder.
  SetCurrentDirectoryW(before.c_str());
  EXPECT_EQ(now, folder_);
}

}  // namespace
}  // namespace quensel::windows_platform
