#include "platform/linux/linux_profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "data/profile_text.h"

namespace quensel {
namespace {

// Removes a tree below an open folder without forming its full path, which may be longer
// than the kernel takes.
void RemoveTree(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ::fchmod(fd, 0700);
    DIR* dir = ::fdopendir(fd);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string child = entry->d_name;
      if (child == "." || child == "..") continue;
      if (::unlinkat(fd, child.c_str(), 0) != 0) RemoveTree(fd, child.c_str());
    }
    ::closedir(dir);
    ::unlinkat(parent, name, AT_REMOVEDIR);
  } else {
    ::unlinkat(parent, name, 0);
  }
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Runs `body` in a child process: its exit code, or -1 when it did not exit by itself.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Leaves root behind in a child, so that file permissions count.
bool DropRoot() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// The 80 model keys in the order a backup writes them.
struct ModelKey {
  std::string section;
  std::string key;
};
std::vector<ModelKey> ModelKeys() {
  std::vector<ModelKey> keys;
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (int a = block.first; a <= block.last; ++a) {
      char key[16];
      std::snprintf(key, sizeof key, "ADR_%04x", a);
      keys.push_back({std::string(block.section), key});
    }
  }
  return keys;
}

class LinuxProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/quensel-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir = templ;
    ::chmod(dir.c_str(), 0755);  // reachable by the unprivileged children
    path = dir + "/zlk.ini";
  }
  void TearDown() override {
    const std::size_t slash = dir.rfind('/');
    const int parent = ::open(dir.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
    RemoveTree(parent, dir.substr(slash + 1).c_str());
    ::close(parent);
  }

  // An older backup: every model key present.
  std::string WriteBackup(const std::string& value) {
    for (const ModelKey& k : ModelKeys()) {
      EXPECT_TRUE(profile.WriteString(path, k.section, k.key, value));
    }
    return ReadBytes(path);
  }

  LinuxProfileFile profile;
  std::string dir;
  std::string path;
};

TEST_F(LinuxProfileFileTest, WritesReadsAndLeavesNoTemporaryFile) {
  EXPECT_EQ(profile.ReadString(path, "ACT1", "ADR_2800", "none"), "none");
  ASSERT_TRUE(profile.WriteString(path, "ACT1", "ADR_2800", "17"));
  ASSERT_TRUE(profile.WriteString(path, "MOT", "ADR_2830", "-1"));
  EXPECT_EQ(ReadBytes(path), "[ACT1]\r\nADR_2800=17\r\n[MOT]\r\nADR_2830=-1\r\n");
  EXPECT_EQ(profile.ReadString(path, "act1", "adr_2800", "none"), "17");
  EXPECT_EQ(profile.ReadString(path, "ACT1", "ADR_2801", "none"), "none");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"zlk.ini"});

  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
}

TEST_F(LinuxProfileFileTest, ReplacesTheFileAndKeepsItsPermissions) {
  WriteBytes(path, "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  ASSERT_TRUE(profile.WriteString(path, "ACT1", "ADR_2800", "2"));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over, never rewritten in place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(ReadBytes(path), "[ACT1]\r\nADR_2800=2\r\n");
}

TEST_F(LinuxProfileFileTest, PathsThatCannotBeUsedFailCleanly) {
  WriteBytes(dir + "/plain", "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::mkdir((dir + "/zlk.ini").c_str(), 0755), 0);
  const std::vector<std::string> paths = {
      "",
      dir + "/plain/zlk.ini",                            // parent is a file
      dir + "/absent/zlk.ini",                           // parent does not exist
      dir + "/",                                         // no file name
      dir + "/zlk.ini",                                  // a folder, not a file
      dir + "/" + std::string(300, 'n') + "/zlk.ini",    // a name too long for the system
      dir + "/" + std::string("zlk\0.ini", 8),           // a NUL inside
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(profile.WriteString(p, "ACT1", "ADR_2800", "5"));
    EXPECT_EQ(profile.ReadString(p, "ACT1", "ADR_2800", "none"), "none");
  }
  EXPECT_EQ(ReadBytes(dir + "/plain"), "[ACT1]\r\nADR_2800=1\r\n");
  EXPECT_EQ(Entries(dir + "/zlk.ini"), std::vector<std::string>{});
}

TEST_F(LinuxProfileFileTest, WriteFailingMidwayLeavesTheOldFileByteForByte) {
  const std::string old = WriteBackup("65535");
  ASSERT_GT(old.size(), 1000u);
  // The file-size limit stops the temporary file half-way, as a full disk would; it
  // binds root too.
  const int code = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{old.size() / 2, old.size() / 2};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return profile.WriteString(path, "MOT_PARAMETER", "ADR_5080", "1") ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"zlk.ini"});
}

TEST_F(LinuxProfileFileTest, WriteWithoutPermissionLeavesTheOldFile) {
  // A read-only folder: the file can be read but not replaced.
  const std::string readOnly = dir + "/ro";
  ASSERT_EQ(::mkdir(readOnly.c_str(), 0755), 0);
  WriteBytes(readOnly + "/zlk.ini", "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
  EXPECT_EQ(InChild([&] {
              if (!DropRoot()) return 2;
              if (profile.WriteString(readOnly + "/zlk.ini", "ACT1", "ADR_2800", "2")) return 1;
              return profile.ReadString(readOnly + "/zlk.ini", "ACT1", "ADR_2800", "") == "1" ? 0 : 3;
            }),
            0);
  EXPECT_EQ(ReadBytes(readOnly + "/zlk.ini"), "[ACT1]\r\nADR_2800=1\r\n");
  EXPECT_EQ(Entries(readOnly), std::vector<std::string>{"zlk.ini"});

  // A file that cannot be read in a folder that may be written: replacing it would lose
  // every other key, so the write fails instead.
  const std::string open = dir + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  WriteBytes(open + "/zlk.ini", "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::chmod((open + "/zlk.ini").c_str(), 0), 0);
  EXPECT_EQ(InChild([&] {
              if (!DropRoot()) return 2;
              if (profile.ReadString(open + "/zlk.ini", "ACT1", "ADR_2800", "none") != "none") return 3;
              return profile.WriteString(open + "/zlk.ini", "ACT1", "ADR_2801", "2") ? 1 : 0;
            }),
            0);
  ASSERT_EQ(::chmod((open + "/zlk.ini").c_str(), 0644), 0);
  EXPECT_EQ(ReadBytes(open + "/zlk.ini"), "[ACT1]\r\nADR_2800=1\r\n");
  EXPECT_EQ(Entries(open), std::vector<std::string>{"zlk.ini"});
}

TEST_F(LinuxProfileFileTest, PathsLongerThanTheSystemLimitWork) {
  // 24 levels of 200 characters: about 4900 characters, more than PATH_MAX.
  const std::string level(200, 'd');
  std::string deep = dir;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    deep += "/" + level;
  }
  ::close(fd);
  ASSERT_GT(deep.size(), 4096u);

  ASSERT_TRUE(profile.WriteString(deep + "/zlk.ini", "ACT1", "ADR_2800", "7"));
  EXPECT_EQ(profile.ReadString(deep + "/zlk.ini", "ACT1", "ADR_2800", "none"), "7");

  // Standing in that folder, the data file finds itself there.
  EXPECT_EQ(InChild([&] {
              if (::chdir(dir.c_str()) != 0) return 2;
              for (int i = 0; i < 24; ++i) {
                if (::chdir(level.c_str()) != 0) return 2;
              }
              DataFile data(profile);
              const std::string p = data.Path();
              if (p != deep + "/zlk.ini") return 3;
              if (!data.Write(p, "ACT1", 0x2801, 65535, DataFile::Width::kWord)) return 4;
              return data.Read(p, "ACT1", 0x2801) == "65535" ? 0 : 5;
            }),
            0);
}

TEST_F(LinuxProfileFileTest, RemovedCurrentDirectoryGivesNoPath) {
  const std::string gone = dir + "/gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  EXPECT_EQ(InChild([&] {
              if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) return 2;
              DataFile data(profile);
              const std::string p = data.Path();
              if (!p.empty()) return 3;
              if (data.Write(p, "ACT1", 0x2800, 1, DataFile::Width::kWord)) return 4;
              return data.Read(p, "ACT1", 0x2800) ? 5 : 0;
            }),
            0);
}

// A writer killed at random moments during a long series of writes: every time, the file
// is whole and each key holds either its value from before the series or the new one,
// and the keys written so far are exactly a prefix of the series.
TEST_F(LinuxProfileFileTest, KilledWriterLeavesOldOrNewValues) {
  const std::vector<ModelKey> keys = ModelKeys();
  WriteBackup("0");
  std::vector<std::string> current(keys.size(), "0");

  // Kill moments spread over roughly the time of four writes: every stage of a write
  // (temporary file, flush, rename, folder flush) gets hit, whatever the disk's speed.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(profile.WriteString(path, "ACT1", "ADR_2800", i % 2 ? "0" : "1"));
  }
  const long window = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()) +
                      200;

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay(0, window);
  int rounds = 0;
  int interrupted = 0;
  int midSeries = 0;  // rounds that left some keys new and others old
  // A few hundred rounds, but no more than about 5 s on a slow disk.
  start = std::chrono::steady_clock::now();
  for (int round = 1; round <= 300; ++round) {
    if (round > 100 && std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) break;
    ++rounds;
    const std::string value = std::to_string(round);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const ModelKey& k : keys) {
        if (!profile.WriteString(path, k.section, k.key, value)) ::_exit(1);
      }
      ::_exit(0);
    }
    const long us = delay(random);
    const timespec pause{us / 1000000, us % 1000000 * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "round " << round;
    if (WIFSIGNALED(status)) ++interrupted;

    const std::string bytes = ReadBytes(path);
    std::size_t written = 0;
    bool prefix = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = profile_text::FindValue(bytes, keys[i].section, keys[i].key);
      ASSERT_TRUE(found.has_value()) << "round " << round << " " << keys[i].key;
      ASSERT_TRUE(*found == current[i] || *found == value)
          << "round " << round << " " << keys[i].key << "=" << *found;
      if (*found == value) {
        prefix = prefix && written == i;
        ++written;
        current[i] = value;
      }
    }
    ASSERT_TRUE(prefix) << "round " << round;
    if (written > 0 && written < keys.size()) ++midSeries;
    // Whole lines only: the file is exactly the three sections with their 80 keys.
    std::string expected;
    std::string section;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].section != section) expected += "[" + (section = keys[i].section) + "]\r\n";
      expected += keys[i].key + "=" + current[i] + "\r\n";
    }
    ASSERT_EQ(bytes, expected) << "round " << round;
  }
  // Most rounds really were cut short, many of them in the middle of the series.
  EXPECT_GT(interrupted, rounds / 2);
  EXPECT_GT(midSeries, rounds / 4);
}

}  // namespace
}  // namespace quensel
