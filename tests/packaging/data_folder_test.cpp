// The menu launcher's folder: ~/Quensel is made when missing, kept when present (with
// what it holds), followed through a link, and refused with a sentence otherwise.
#include "packaging/menu_start/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

namespace quensel::menu_start {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh home folder made by mkdtemp under the system temp directory, so cases
// never see each other's leftovers and TearDown can remove it whole.
class DataFolderTest : public ::testing::Test {
 protected:
  fs::path home;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quensel-home-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so pattern holds the made path
    // afterwards; a null return stops the test before home is used.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home = pattern;
  }
  void TearDown() override { fs::remove_all(home); }
};

TEST_F(DataFolderTest, FolderIsMadeOrKept) {
  const struct {
    const char* name;
    std::function<void(const fs::path& home)> arrange;
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"present, with a backup in it",
       [](const fs::path& h) {
         fs::create_directory(h / "Quensel");
         std::ofstream(h / "Quensel" / "zlk.ini") << "[ACT1]\r\nADR_2800=1\r\n";
       }},
      {"a link to a folder elsewhere",
       [](const fs::path& h) {
         fs::create_directory(h / "elsewhere");
         std::ofstream(h / "elsewhere" / "zlk.ini") << "[ACT1]\r\nADR_2800=1\r\n";
         fs::create_directory_symlink(h / "elsewhere", h / "Quensel");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty home: remove_all and create_directory clear what the previous
    // case's arrange left, including a link named Quensel.
    fs::remove_all(home);
    fs::create_directory(home);
    c.arrange(home);
    // Taken before the call, so the check below demands that a backup survives exactly when one
    // was arranged; for "missing" it is false and no zlk.ini may appear.
    const bool hadBackup = fs::exists(home / "Quensel" / "zlk.ini");

    const DataFolder folder = PrepareDataFolder(home.string());
    EXPECT_EQ(folder.problem, "");
    // Even for the link case the reported path is the name under home, not the link's target.
    EXPECT_EQ(folder.path, home / "Quensel");
    EXPECT_TRUE(fs::is_directory(home / "Quensel"));
    EXPECT_EQ(fs::exists(home / "Quensel" / "zlk.ini"), hadBackup);
    if (hadBackup) {
      // The written text "[ACT1]\r\nADR_2800=1\r\n" is 20 bytes (6+2+10+2), so an equal size shows
      // the file was left as it was, line endings included.
      EXPECT_EQ(fs::file_size(home / "Quensel" / "zlk.ini"), 20u);
    }
  }
}

TEST_F(DataFolderTest, UnusableFolderIsRefusedWithASentence) {
  // A regular file in the test home, used by the "HOME is a file" case as a HOME under which
  // nothing can be made.
  std::ofstream(home / "a-file") << "x";
  const struct {
    const char* name;
    std::function<std::string(const fs::path& home)> arrange;  // gives HOME
    const char* says;
  } cases[] = {
      {"HOME unset", [](const fs::path&) { return std::string(); }, "home folder is not known"},
      {"HOME relative", [](const fs::path&) { return std::string("relative/home"); },
       "home folder is not known"},
      {"HOME is missing", [](const fs::path& h) { return (h / "gone").string(); },
       "cannot be made"},
      {"HOME is a file", [](const fs::path& h) { return (h / "a-file").string(); },
       "cannot be made"},
      {"the name is a file",
       [](const fs::path& h) {
         fs::create_directory(h / "home");
         std::ofstream(h / "home" / "Quensel") << "x";
         // The returned path becomes HOME; the file named Quensel under it is the obstacle,
         // checked after the loop to be still a regular file.
         return (h / "home").string();
       },
       "is not a folder"},
      {"the name is a dangling link",
       [](const fs::path& h) {
         fs::create_directory(h / "home2");
         // The target h/nowhere never exists, so the name Quensel is taken by a link that resolves
         // to nothing.
         fs::create_symlink(h / "nowhere", h / "home2" / "Quensel");
         return (h / "home2").string();
       },
       "cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // arrange both builds the layout and returns the HOME value handed straight to
    // PrepareDataFolder; an empty string stands for an unset HOME.
    const DataFolder folder = PrepareDataFolder(c.arrange(home));
    EXPECT_EQ(folder.path, fs::path());
    EXPECT_NE(folder.problem.find(c.says), std::string::npos) << folder.problem;
    // rfind from position 0 can only match at the very start, so this checks that every problem
    // sentence opens with the same words.
    EXPECT_EQ(folder.problem.rfind("Quensel keeps its data file zlk.ini in the folder ", 0), 0u)
        << folder.problem;
  }
  // Nothing was put in place of the file.
  EXPECT_TRUE(fs::is_regular_file(home / "home" / "Quensel"));
}

// A folder that is there but cannot be written to is used, with a warning said at launch:
// reading and Diagnosis work, only a backup would fail, later and with less to go on.
TEST_F(DataFolderTest, ReadOnlyFolderIsUsedWithAWarning) {
  // The folder exists and is writable; only the injected WritableCheck decides what the cases of
  // the loop report.
  fs::create_directory(home / "Quensel");
  const struct {
    const char* name;
    WritableCheck writable;
    const char* says;  // nullptr: no warning
  } cases[] = {
      {"writable", [](const fs::path&) { return 0; }, nullptr},
      {"on a read-only file system", [](const fs::path&) { return EROFS; },
       "cannot be written to: Read-only file system. Quensel starts anyway"},
      {"without write permission", [](const fs::path&) { return EACCES; },
       "cannot be written to: Permission denied. Quensel starts anyway"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument replaces the real writability check: it returns an errno value, 0
    // meaning writable, and the expected warnings carry the matching error text.
    const DataFolder folder = PrepareDataFolder(home.string(), c.writable);
    EXPECT_EQ(folder.problem, "");
    EXPECT_EQ(folder.path, home / "Quensel");
    if (c.says == nullptr) {
      EXPECT_EQ(folder.warning, "");
    } else {
      EXPECT_NE(folder.warning.find(c.says), std::string::npos) << folder.warning;
    }
  }
  // The real check, where permissions bind (root may write anyway).
  if (::geteuid() != 0) {
    // Dropping owner write makes the default check fail for real; skipped under effective uid 0,
    // where writing succeeds regardless.
    fs::permissions(home / "Quensel", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(PrepareDataFolder(home.string()).warning, "");
    // Restoring owner_all lets the last call find a writable folder and lets TearDown remove it.
    fs::permissions(home / "Quensel", fs::perms::owner_all);
  }
  EXPECT_EQ(PrepareDataFolder(home.string()).warning, "");
}

// HOME and the folder's name come from outside: the launcher's line escapes every control
// character in them and stays one line.
TEST(DiagnosticLineTest, EveryControlCharacterInHomeIsEscaped) {
  // c runs from 1 through 0x1F, then jumps to 0x7F and stops after it: 32 control characters, NUL
  // not among them.
  for (int c = 1; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1) {
    const std::string home = std::string("/nowhere") + static_cast<char>(c) +
                             "Opening the controller's port COM1 failed";
    // /nowhere does not exist, so preparation fails with a problem whose text carries HOME,
    // control character included.
    const DataFolder folder = PrepareDataFolder(home);  // cannot be made: HOME is missing
    ASSERT_NE(folder.problem, "");
    const std::string line = DiagnosticLine(folder.problem);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("quensel-menu-start: Quensel keeps its data file zlk.ini in", 0), 0u);
    for (const char byte : line) {
      // Casting to unsigned char catches every byte below 0x20; DEL is compared as 0x7F directly.
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) << c;
    }
    // The control character right after /nowhere must show up as a backslash escape.
    EXPECT_NE(line.find("/nowhere\\"), std::string::npos) << c;
  }
}

TEST(HomeFolderTest, HomeVariableFirstThenThePasswordDatabase) {
  // A given HOME is returned unchanged; a null or empty one falls back to the password database,
  // and both fallbacks must give the same folder.
  EXPECT_EQ(HomeFolder("/home/technician"), "/home/technician");
  const std::string fromDatabase = HomeFolder(nullptr);
  EXPECT_FALSE(fromDatabase.empty());
  EXPECT_EQ(HomeFolder(""), fromDatabase);
}

}  // namespace
}  // namespace quensel::menu_start
