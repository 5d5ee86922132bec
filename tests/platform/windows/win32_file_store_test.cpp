// The Windows file store in a fresh folder whose name is not ASCII, so that every call
// must take UTF-16 paths.
#include "platform/windows/win32_file_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace quensel::windows_platform {
namespace {

// Each test gets its own folder, and store_ only ever sees UTF-8 paths (path_), while the checks
// go straight to the wide folder_ through Win32 calls, so a path the store converts wrongly shows
// up as a missing or misnamed entry.
class Win32FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    // The process id and tick count make the name unique across parallel and repeated runs, and
    // CreateDirectoryW fails if the folder already exists, which the assertion below catches.
    folder_ = std::wstring(base) + L"quensel-\u00e4\u65e5-" +
              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    path_ = Narrow(folder_ + L"\\zlk.ini");
  }
  // Clean-up failures are ignored, so TearDown never fails a test, and it removes only one level:
  // a folder the store made must be empty to go.
  void TearDown() override {
    for (const std::wstring& name : Names()) {
      const std::wstring full = folder_ + L"\\" + name;
      // Several tests mark the file read-only, and DeleteFileW refuses read-only files, so the
      // attribute is cleared first; an entry that still will not delete is taken to be a folder.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(full.c_str())) RemoveDirectoryW(full.c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }

  // The folder's entries, "." and ".." left out.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    // A missing folder gives INVALID_HANDLE_VALUE and so an empty list, which is what the
    // missing-folder test expects.
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
  }

  // Sets the file's bytes through the store.
  void Put(const std::string& bytes) {
    // The edit ignores the current bytes and returns the new ones, which convert into the optional
    // that Rewrite writes.
    const Expected<Done> done = store_.Rewrite(path_, [&](const auto&) { return bytes; });
    ASSERT_TRUE(done) << Describe(done.failure());
  }

  std::string Contents() {
    const Expected<std::string> bytes = store_.ReadWhole(path_);
    // A failed read records a non-fatal failure and returns an empty string, so the caller's
    // comparison fails too.
    EXPECT_TRUE(bytes) << Describe(bytes.failure());
    return bytes ? bytes.Value() : std::string();
  }

  Win32FileStore store_;
  std::wstring folder_;
  std::string path_;  // UTF-8
};

TEST_F(Win32FileStoreTest, CreatesThenReplacesTheFileAndLeavesNothingElse) {
  const Expected<std::string> missing = store_.ReadWhole(path_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.failure().kind, FailureKind::kAbsent);

  // It starts as a non-null marker, so the later check against nullopt proves the edit ran and was
  // handed no contents, rather than never being called.
  std::optional<std::string> seen = "not called";
  ASSERT_TRUE(store_.Rewrite(path_, [&](const std::optional<std::string>& current) {
    seen = current;
    return std::optional<std::string>("[ACT1]\r\nADR_2800=1\r\n");
  }));
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_EQ(Contents(), "[ACT1]\r\nADR_2800=1\r\n");

  // Bytes as they are: NULs (a UTF-16 file) and more than one read's worth; the edit sees
  // the old bytes.
  const std::string big = std::string("\xFF\xFE[\0A\0]\0", 8) + std::string(100000, 'x');
  // The explicit length of 8 keeps the embedded NULs, which a plain C-string constructor would cut
  // at the first NUL, and the 100000 extra bytes make 100008 in all.
  ASSERT_TRUE(store_.Rewrite(path_, [&](const std::optional<std::string>& current) {
    seen = current;
    return std::optional<std::string>(big);
  }));
  EXPECT_EQ(seen, "[ACT1]\r\nADR_2800=1\r\n");
  EXPECT_EQ(Contents(), big);
  // Exactly one entry: a replacement leaves no temporary or backup file in the folder.
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
}

TEST_F(Win32FileStoreTest, AnEditThatKeepsTheFileWritesNothing) {
  // An edit that returns an empty optional means the file is kept as it is; with no file there
  // before, none is created.
  ASSERT_TRUE(store_.Rewrite(path_, [](const auto&) { return std::optional<std::string>(); }));
  EXPECT_TRUE(Names().empty());
}

TEST_F(Win32FileStoreTest, AReadOnlyFileIsNotReplacedAndTheEditIsNotAsked) {
  Put("old");
  ASSERT_TRUE(SetFileAttributesW(Widen(path_).c_str(), FILE_ATTRIBUTE_READONLY));

  bool asked = false;
  const Expected<Done> done = store_.Rewrite(path_, [&](const auto&) {
    asked = true;
    return std::optional<std::string>("new");
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.failure().kind, FailureKind::kReadOnly);
  // The read-only file is found before the edit is called, so the edit is never asked for bytes it
  // could not write.
  EXPECT_FALSE(asked);
  EXPECT_EQ(Contents(), "old");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
}

TEST_F(Win32FileStoreTest, AFolderInThePlaceOfTheFileIsLeftAlone) {
  // A directory now stands at the data file's path, and both writing and reading must refuse it.
  ASSERT_TRUE(CreateDirectoryW(Widen(path_).c_str(), nullptr));
  const Expected<Done> done =
      store_.Rewrite(path_, [](const auto&) { return std::optional<std::string>("new"); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.failure().kind, FailureKind::kNotARegularFile);
  const Expected<std::string> read = store_.ReadWhole(path_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().kind, FailureKind::kNotARegularFile);
  EXPECT_NE(GetFileAttributesW(Widen(path_).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(Win32FileStoreTest, AMissingFolderFailsAsAbsentAndCreatesNothing) {
  // The parent folder does not exist: the store must report kAbsent and must not create it.
  const Expected<Done> done =
      store_.Rewrite(Narrow(folder_ + L"\\missing\\zlk.ini"),
                     [](const auto&) { return std::optional<std::string>("new"); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.failure().kind, FailureKind::kAbsent);
  EXPECT_TRUE(Names().empty());
}

// The history beside the data file: a folder made once, listed, and new files that never
// take the place of another.
TEST_F(Win32FileStoreTest, NewFilesNeverReplaceAnotherAndLeaveNothingElse) {
  const std::string sub = Narrow(folder_ + L"\\zlk-history");
  ASSERT_TRUE(store_.MakeFolder(sub));
  // MakeFolder succeeds when the folder already exists, but fails with kExists when a file holds
  // the name.
  ASSERT_TRUE(store_.MakeFolder(sub));  // there already
  Put("[ACT1]\r\n");
  const Expected<Done> overFile = store_.MakeFolder(path_);
  ASSERT_FALSE(overFile);
  EXPECT_EQ(overFile.failure().kind, FailureKind::kExists);

  const std::string kept = Narrow(folder_ + L"\\zlk-\u65e5-backup.ini");
  ASSERT_TRUE(store_.CreateNew(kept, "first"));
  // CreateNew never overwrites, so the second call fails and the file keeps its first bytes.
  const Expected<Done> again = store_.CreateNew(kept, "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.failure().kind, FailureKind::kExists);
  EXPECT_EQ(store_.ReadWhole(kept).Value(), "first");

  Expected<std::vector<std::string>> listed = store_.ListFolder(Narrow(folder_));
  ASSERT_TRUE(listed) << Describe(listed.failure());
  // Names come back without a directory part, and they are sorted because the check does not rely
  // on listing order.
  std::sort(listed.Value().begin(), listed.Value().end());
  EXPECT_EQ(listed.Value(),
            (std::vector<std::string>{"zlk-history", "zlk-\xE6\x97\xA5-backup.ini", "zlk.ini"}));
  EXPECT_FALSE(store_.ListFolder(Narrow(folder_ + L"\\missing")));
}

TEST_F(Win32FileStoreTest, TheCurrentDirectoryComesBackAsSet) {
  wchar_t before[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  const Expected<std::string> now = store_.CurrentDirectory();
  // The directory is restored before the assertion, so an early return cannot leave the process in
  // the test folder.
  SetCurrentDirectoryW(before);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.Value(), Narrow(folder_));
}

// One writer per folder: a second hold fails while the first lives, the lock file beside the
// data file goes with the hold, and a read-only file is found when the hold is taken.
TEST_F(Win32FileStoreTest, OneWriterHoldPerFolder) {
  Put("old");
  {
    auto first = store_.HoldForWriting(path_);
    ASSERT_TRUE(first) << Describe(first.failure());
    // A different file in the same folder is still refused, because the hold covers the folder,
    // not the file.
    const auto second = store_.HoldForWriting(Narrow(folder_ + L"\\other.ini"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.failure().kind, FailureKind::kHeldByAnotherRun);
  }
  // With the first hold released, its lock file is gone and only the data file remains.
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
  // The returned hold is a temporary, so it is released at the end of this statement.
  EXPECT_TRUE(store_.HoldForWriting(path_));

  ASSERT_TRUE(SetFileAttributesW(Widen(path_).c_str(), FILE_ATTRIBUTE_READONLY));
  const auto readOnly = store_.HoldForWriting(path_);
  ASSERT_FALSE(readOnly);
  EXPECT_EQ(readOnly.failure().kind, FailureKind::kReadOnly);
  EXPECT_EQ(Contents(), "old");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"zlk.ini"});
}

}  // namespace
}  // namespace quensel::windows_platform
