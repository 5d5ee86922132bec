#include "platform/linux/linux_file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/data_file.h"
#include "data/profile_file.h"
#include "data/profile_text.h"
#include "tests/data/model_keys.h"
#include "tests/platform/injected_faults.h"
#include "tests/platform/orphans.h"
#include "tests/recording_log.h"

namespace quensel {
namespace {

// Removes a tree below an open folder without forming its full path, which may be longer
// than the kernel takes.
void RemoveTree(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ::fchmod(fd, 0700);
    DIR* dir = ::fdopendir(fd);
    // Safe: each directory stream is read by this one thread.
    while (const dirent* entry = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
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
    // Safe: each directory stream is read by this one thread.
    while (const dirent* entry = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

std::vector<std::string> SortedEntries(const std::string& folder) {
  std::vector<std::string> names = Entries(folder);
  std::sort(names.begin(), names.end());
  return names;
}

std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string("(no link)") : std::string(buffer, static_cast<std::size_t>(n));
}

using testing::BackupText;
using testing::ModelKey;
using testing::ModelKeys;

using testing_support::DropRoot;
using testing_support::InChild;
using testing_support::KilledAtStop;
using testing_support::kNoTracing;
using testing_support::RefuseSystemCall;

class LinuxFileStoreTest : public ::testing::Test {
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

  // The store is driven through the profile functions, as the data file drives it.
  testing::RecordingLog log;
  linux_platform::LinuxFileStore store;
  ProfileFile profile{store, log};
  std::string dir;
  std::string path;
};

TEST_F(LinuxFileStoreTest, WritesReadsAndLeavesNoTemporaryFile) {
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

TEST_F(LinuxFileStoreTest, ReplacesTheFileAndKeepsItsPermissions) {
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

TEST_F(LinuxFileStoreTest, PathsThatCannotBeUsedFailCleanly) {
  WriteBytes(dir + "/plain", "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::mkdir((dir + "/zlk.ini").c_str(), 0755), 0);
  const std::vector<std::string> paths = {
      "",
      dir + "/plain/zlk.ini",                          // parent is a file
      dir + "/absent/zlk.ini",                         // parent does not exist
      dir + "/",                                       // no file name
      dir + "/zlk.ini",                                // a folder, not a file
      dir + "/" + std::string(300, 'n') + "/zlk.ini",  // a name too long for the system
      dir + "/" + std::string("zlk\0.ini", 8),         // a NUL inside
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(profile.WriteString(p, "ACT1", "ADR_2800", "5"));
    EXPECT_EQ(profile.ReadString(p, "ACT1", "ADR_2800", "none"), "none");
  }
  EXPECT_EQ(ReadBytes(dir + "/plain"), "[ACT1]\r\nADR_2800=1\r\n");
  EXPECT_EQ(Entries(dir + "/zlk.ini"), std::vector<std::string>{});
}

TEST_F(LinuxFileStoreTest, WriteFailingMidwayLeavesTheOldFileByteForByte) {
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

TEST_F(LinuxFileStoreTest, WriteWithoutPermissionLeavesTheOldFile) {
  // A read-only folder: the file can be read but not replaced.
  const std::string readOnly = dir + "/ro";
  ASSERT_EQ(::mkdir(readOnly.c_str(), 0755), 0);
  WriteBytes(readOnly + "/zlk.ini", "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
  EXPECT_EQ(InChild([&] {
              if (!DropRoot()) return 2;
              if (profile.WriteString(readOnly + "/zlk.ini", "ACT1", "ADR_2800", "2")) return 1;
              return profile.ReadString(readOnly + "/zlk.ini", "ACT1", "ADR_2800", "") == "1" ? 0
                                                                                              : 3;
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
              if (profile.ReadString(open + "/zlk.ini", "ACT1", "ADR_2800", "none") != "none")
                return 3;
              return profile.WriteString(open + "/zlk.ini", "ACT1", "ADR_2801", "2") ? 1 : 0;
            }),
            0);
  ASSERT_EQ(::chmod((open + "/zlk.ini").c_str(), 0644), 0);
  EXPECT_EQ(ReadBytes(open + "/zlk.ini"), "[ACT1]\r\nADR_2800=1\r\n");
  EXPECT_EQ(Entries(open), std::vector<std::string>{"zlk.ini"});
}

// A read-only file fails the write and stays as it was, also for root (who passes every
// permission check, so a file without any write bit counts as read-only) and also when
// the value is already there.
TEST_F(LinuxFileStoreTest, ReadOnlyFileIsNeverReplaced) {
  struct Case {
    const char* name;
    mode_t mode;
    bool asRoot;
    const char* value;
    bool throughLink;
    bool written;
  };
  const Case cases[] = {
      {"root, no write bit", 0444, true, "2", false, false},
      {"root, no write bit, same value", 0444, true, "1", false, false},
      {"root, no write bit, through a link", 0444, true, "2", true, false},
      {"root, a group write bit only", 0464, true, "2", false, true},
      {"unprivileged, no write bit", 0444, false, "2", false, false},
      {"unprivileged, someone else's file", 0644, false, "2", false, false},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder everyone may write in: only the file's own permissions stand in the way.
    const std::string folder = dir + "/" + std::to_string(++round);
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string file = folder + "/" + (c.throughLink ? "data.ini" : "zlk.ini");
    WriteBytes(file, "[ACT1]\r\nADR_2800=1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.throughLink) {
      ASSERT_EQ(::symlink("data.ini", (folder + "/zlk.ini").c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const std::string target = folder + "/zlk.ini";
    const int code = InChild([&] {
      if (!c.asRoot && !DropRoot()) return 2;
      return profile.WriteString(target, "ACT1", "ADR_2800", c.value) ? 1 : 0;
    });
    EXPECT_EQ(code, c.written ? 1 : 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (c.written) {
      EXPECT_EQ(ReadBytes(file), "[ACT1]\r\nADR_2800=2\r\n");
    } else {
      EXPECT_EQ(ReadBytes(file), "[ACT1]\r\nADR_2800=1\r\n");
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    const std::vector<std::string> expectedEntries =
        c.throughLink ? std::vector<std::string>{"data.ini", "zlk.ini"}
                      : std::vector<std::string>{"zlk.ini"};
    EXPECT_EQ(SortedEntries(folder), expectedEntries);
  }
}

// A refused write says why, in one line that names the path: what a support person reads.
TEST_F(LinuxFileStoreTest, ARefusedWriteLogsItsReason) {
  const std::string readOnly = dir + "/read-only.ini";
  WriteBytes(readOnly, "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string fifo = dir + "/fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string nowhere = dir + "/missing/zlk.ini";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {readOnly, "read-only (system error " + std::to_string(EACCES) + ")"},
      {fifo, "not a regular file"},
      {nowhere, "not found (system error " + std::to_string(ENOENT) + ")"},
  };
  for (const auto& c : cases) {
    log.lines.clear();
    EXPECT_FALSE(profile.WriteString(c.path, "ACT1", "ADR_2800", "2")) << c.path;
    EXPECT_EQ(log.lines, std::vector<std::string>{"Writing " + c.path +
                                                  " [ACT1] ADR_2800 failed: " + c.reason});
  }
}

// A FIFO, a socket or a device in the data file's place is neither read nor replaced, and
// nothing waits on it (a FIFO without a writer blocks an ordinary open for good).
TEST_F(LinuxFileStoreTest, SpecialFilesAreNeitherReadNorReplaced) {
  struct Case {
    const char* name;
    mode_t type;  // of the file the path leads to
    const char* linkText;
  };
  const Case cases[] = {
      {"fifo", S_IFIFO, nullptr},
      {"socket", S_IFSOCK, nullptr},
      {"link-to-fifo", S_IFIFO, "../fifo/zlk.ini"},
      {"link-to-device", S_IFCHR, "/dev/null"},
  };
  for (const Case& c : cases) {
    const std::string folder = dir + "/" + c.name;
    const std::string file = folder + "/zlk.ini";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    if (c.linkText) {
      ASSERT_EQ(::symlink(c.linkText, file.c_str()), 0);
    } else if (c.type == S_IFIFO) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
    } else {
      const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(sock, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(file.size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
      ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::close(sock);
    }
  }

  // In a child under an alarm, so that a read or write that waits ends the child, not the
  // test run.
  const int code = InChild([&] {
    ::alarm(5);
    for (const Case& c : cases) {
      const std::string file = dir + "/" + c.name + "/zlk.ini";
      if (profile.ReadString(file, "ACT1", "ADR_2800", "none") != "none") return 3;
      if (profile.WriteString(file, "ACT1", "ADR_2800", "1")) return 4;
    }
    return 0;
  });
  EXPECT_EQ(code, 0) << "-1: the child hung and the alarm ended it";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + "/zlk.ini";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    if (c.linkText) {
      EXPECT_EQ(LinkText(file), c.linkText);
    }
    EXPECT_EQ(Entries(dir + "/" + c.name), std::vector<std::string>{"zlk.ini"});
  }
}

// A data file that is a symbolic link is written through, as Windows writes through one:
// the file it leads to gets the new contents (keeping its permissions) and the links stay.
TEST_F(LinuxFileStoreTest, WritesThroughSymbolicLinks) {
  const std::string real = dir + "/real";
  const std::string data = real + "/data.ini";
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name in `dir`, link text
  };
  const std::vector<Case> cases = {
      {"relative", {{"zlk.ini", "real/data.ini"}}},
      {"absolute", {{"zlk.ini", data}}},
      {"a chain", {{"zlk.ini", "hop"}, {"hop", "real/../real/data.ini"}}},
      {"through a linked folder", {{"zlk.ini", "via/data.ini"}, {"via", "real"}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(data, "[ACT1]\r\nADR_2800=0\r\n");
    ASSERT_EQ(::chmod(data.c_str(), 0640), 0);
    std::vector<std::string> expectedEntries = {"real"};
    for (const auto& [name, text] : c.links) {
      ASSERT_EQ(::symlink(text.c_str(), (dir + "/" + name).c_str()), 0);
      expectedEntries.push_back(name);
    }
    std::sort(expectedEntries.begin(), expectedEntries.end());

    // The current directory is not the links' folder: relative links count from theirs.
    const std::string value = std::to_string(++round);
    EXPECT_TRUE(profile.WriteString(path, "ACT1", "ADR_2800", value));
    EXPECT_TRUE(profile.WriteString(path, "ACT2", "ADR_2810", value));
    EXPECT_EQ(ReadBytes(data),
              "[ACT1]\r\nADR_2800=" + value + "\r\n[ACT2]\r\nADR_2810=" + value + "\r\n");
    EXPECT_EQ(profile.ReadString(path, "ACT1", "ADR_2800", "none"), value);
    struct stat info {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    for (const auto& [name, text] : c.links) EXPECT_EQ(LinkText(dir + "/" + name), text);
    EXPECT_EQ(SortedEntries(dir), expectedEntries);
    EXPECT_EQ(Entries(real), std::vector<std::string>{"data.ini"});

    for (const auto& link : c.links) ::unlink((dir + "/" + link.first).c_str());
  }
}

// A link that leads to no file is not written through: the write fails and creates
// nothing (neither a file where the link points nor one in the link's place), and a read
// finds the file missing.
TEST_F(LinuxFileStoreTest, LinksThatLeadNowhereFailCleanly) {
  const std::string real = dir + "/real";
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
  WriteBytes(real + "/data.ini", "[ACT1]\r\nADR_2800=0\r\n");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;
  };
  const std::vector<Case> cases = {
      {"dangling", {{"zlk.ini", "absent.ini"}}},
      {"into a missing folder", {{"zlk.ini", "absent/zlk.ini"}}},
      {"a loop", {{"zlk.ini", "loop"}, {"loop", "zlk.ini"}}},
      {"to a folder", {{"zlk.ini", "real"}}},
      {"ending in a slash", {{"zlk.ini", "real/data.ini/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expectedEntries = {"real"};
    for (const auto& [name, text] : c.links) {
      ASSERT_EQ(::symlink(text.c_str(), (dir + "/" + name).c_str()), 0);
      expectedEntries.push_back(name);
    }
    std::sort(expectedEntries.begin(), expectedEntries.end());

    EXPECT_FALSE(profile.WriteString(path, "ACT1", "ADR_2800", "1"));
    EXPECT_EQ(profile.ReadString(path, "ACT1", "ADR_2800", "none"), "none");
    for (const auto& [name, text] : c.links) EXPECT_EQ(LinkText(dir + "/" + name), text);
    EXPECT_EQ(SortedEntries(dir), expectedEntries);
    EXPECT_EQ(Entries(real), std::vector<std::string>{"data.ini"});
    EXPECT_EQ(ReadBytes(real + "/data.ini"), "[ACT1]\r\nADR_2800=0\r\n");

    for (const auto& link : c.links) ::unlink((dir + "/" + link.first).c_str());
  }
}

// Where the kernel refuses to follow a link (someone else's link in a sticky shared folder
// such as /tmp), writing through it is refused as well.
TEST_F(LinuxFileStoreTest, KernelRulesForFollowingLinksHold) {
  if (ReadBytes("/proc/sys/fs/protected_symlinks") != "1\n") {
    GTEST_SKIP() << "links in shared folders are not protected on this system";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string shared = dir + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteBytes(dir + "/data.ini", "[ACT1]\r\nADR_2800=0\r\n");
  ASSERT_EQ(::symlink("../data.ini", (shared + "/zlk.ini").c_str()), 0);
  ASSERT_EQ(::lchown((shared + "/zlk.ini").c_str(), 65534, 65534), 0);

  EXPECT_FALSE(profile.WriteString(shared + "/zlk.ini", "ACT1", "ADR_2800", "1"));
  EXPECT_EQ(ReadBytes(dir + "/data.ini"), "[ACT1]\r\nADR_2800=0\r\n");
  EXPECT_EQ(LinkText(shared + "/zlk.ini"), "../data.ini");
}

// The writer stopped for good at each of its system calls in turn (entry or return): the
// file is always the old one or the new one, whole, and no temporary file is left behind,
// since the one that has a name for a moment is named and renamed by a helper process.
TEST_F(LinuxFileStoreTest, WriterKilledAtAnyStepLeavesNoTemporaryFile) {
  ASSERT_TRUE(testing_support::AdoptOrphans());
  const std::vector<ModelKey> keys = ModelKeys();
  const std::string old = WriteBackup("1");
  std::vector<std::string> values(keys.size(), "1");
  values.back() = "2";
  const std::string updated = BackupText(keys, values);
  ASSERT_EQ(old, BackupText(keys, std::vector<std::string>(keys.size(), "1")));

  int stops = 0;
  int leftBehind = 0;
  int oldSeen = 0;
  int newSeen = 0;
  for (;; ++stops) {
    ASSERT_LT(stops, 2000);
    SCOPED_TRACE("stop " + std::to_string(stops));
    int code = 0;
    const bool killed = KilledAtStop(
        stops,
        [&] {
          return profile.WriteString(path, keys.back().section, keys.back().key, "2") ? 0 : 1;
        },
        code);
    if (stops == 0 && !killed && code == kNoTracing)
      GTEST_SKIP() << "processes cannot be traced here";
    const std::string bytes = ReadBytes(path);
    ASSERT_TRUE(bytes == old || bytes == updated);
    ++(bytes == old ? oldSeen : newSeen);
    for (const std::string& name : Entries(dir)) {
      if (name == "zlk.ini") continue;
      ++leftBehind;
      ::unlink((dir + "/" + name).c_str());
    }
    if (!killed) {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(bytes, updated);
      break;
    }
    WriteBytes(path, old);
  }
  EXPECT_GT(stops, 10);
  EXPECT_GT(oldSeen, 5);
  EXPECT_GT(newSeen, 1);
  EXPECT_EQ(leftBehind, 0);
}

// The history beside the data file: a folder made once, listed, and new files that never
// take the place of another, also where there are no nameless files or no /proc.
TEST_F(LinuxFileStoreTest, NewFilesNeverReplaceAnotherAndLeaveNothingElse) {
  ASSERT_TRUE(store.MakeFolder(dir + "/zlk-history"));
  ASSERT_TRUE(store.MakeFolder(dir + "/zlk-history"));  // there already
  WriteBytes(path, "[ACT1]\r\n");
  const Expected<Done> overFile = store.MakeFolder(path);
  ASSERT_FALSE(overFile);
  EXPECT_EQ(overFile.failure().kind, FailureKind::kExists);
  EXPECT_FALSE(store.ListFolder(dir + "/missing"));

  struct Case {
    const char* name;
    long number;  // refused, unless 0
    int error;
    int argument;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"nameless file", 0, 0, 0, 0},
      {"no nameless files", SYS_openat, EOPNOTSUPP, 2,
       static_cast<std::uint32_t>(O_TMPFILE & ~O_DIRECTORY)},
      {"no /proc", SYS_linkat, ENOENT, 0, 0},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = dir + "/zlk-history/zlk-backup.ini";
    ::unlink(kept.c_str());
    const int code = InChild([&] {
      if (c.number != 0 && !RefuseSystemCall(c.number, c.error, c.argument, c.mask)) return 2;
      if (!store.CreateNew(kept, "first")) return 3;
      const Expected<Done> again = store.CreateNew(kept, "second");
      if (again || again.failure().kind != FailureKind::kExists) return 4;
      return 0;
    });
    if (code == 2) GTEST_SKIP() << "system calls cannot be made to fail here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadBytes(kept), "first");
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    const Expected<std::vector<std::string>> listed = store.ListFolder(dir + "/zlk-history");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed.Value(), std::vector<std::string>{"zlk-backup.ini"});
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"zlk-history", "zlk.ini"}));
  }
}

TEST_F(LinuxFileStoreTest, CreatorKilledAtAnyStepLeavesNothingOrTheWholeFile) {
  ASSERT_TRUE(testing_support::AdoptOrphans());
  const std::string bytes = BackupText(ModelKeys(), std::vector<std::string>(80, "65535"));
  const std::string kept = dir + "/zlk-before-backup.ini";
  int stops = 0;
  int nothing = 0;
  for (;; ++stops) {
    ASSERT_LT(stops, 2000);
    SCOPED_TRACE("stop " + std::to_string(stops));
    int code = 0;
    const bool killed = KilledAtStop(
        stops, [&] { return store.CreateNew(kept, bytes) ? 0 : 1; }, code);
    if (stops == 0 && !killed && code == kNoTracing)
      GTEST_SKIP() << "processes cannot be traced here";
    const std::vector<std::string> entries = Entries(dir);
    if (entries.empty()) {
      ++nothing;
    } else {
      ASSERT_EQ(entries, std::vector<std::string>{"zlk-before-backup.ini"});
      ASSERT_EQ(ReadBytes(kept), bytes);
    }
    if (!killed) {
      ASSERT_EQ(code, 0);
      break;
    }
    ::unlink(kept.c_str());
  }
  EXPECT_GT(stops, 5);
  EXPECT_GT(nothing, 3);
}

// Where the file system has no nameless files, or /proc is missing so that one cannot be
// given a name, a named temporary file does the same work with the same guarantees.
TEST_F(LinuxFileStoreTest, WithoutNamelessFilesANamedTemporaryFileIsUsed) {
  struct Case {
    const char* name;
    long number;
    int error;
    int argument;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"no nameless files", SYS_openat, EOPNOTSUPP, 2,
       static_cast<std::uint32_t>(O_TMPFILE & ~O_DIRECTORY)},
      {"no /proc", SYS_linkat, ENOENT, 0, 0},
  };
  const std::vector<ModelKey> keys = ModelKeys();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int code = InChild([&] {
      if (!RefuseSystemCall(c.number, c.error, c.argument, c.mask)) return 2;
      // A new file, under the umask.
      for (const ModelKey& k : keys) {
        if (!profile.WriteString(path, k.section, k.key, "65535")) return 3;
      }
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 07777) != (0666 & ~mask)) return 4;
      // A replaced file keeps its mode.
      if (::chmod(path.c_str(), 0640) != 0) return 5;
      if (!profile.WriteString(path, "ACT1", "ADR_2800", "0")) return 6;
      if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 07777) != 0640) return 7;
      // A write that fails half-way leaves the old file byte for byte.
      const std::string before = ReadBytes(path);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{before.size() / 2, before.size() / 2};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 8;
      if (profile.WriteString(path, "MOT_PARAMETER", "ADR_5080", "1")) return 9;
      return ReadBytes(path) == before ? 0 : 10;
    });
    if (code == 2) GTEST_SKIP() << "system calls cannot be made to fail here";
    EXPECT_EQ(code, 0);
    std::vector<std::string> values(keys.size(), "65535");
    values.front() = "0";
    EXPECT_EQ(ReadBytes(path), BackupText(keys, values));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"zlk.ini"});
  }
}

TEST_F(LinuxFileStoreTest, PathsLongerThanTheSystemLimitWork) {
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
              DataFile data(store, log);
              const std::string p = data.Path();
              if (p != deep + "/zlk.ini") return 3;
              if (!data.At(p).Write("ACT1", 0x2801, 65535, DataFile::Width::kWord)) return 4;
              return data.At(p).Read("ACT1", 0x2801) == "65535" ? 0 : 5;
            }),
            0);
}

TEST_F(LinuxFileStoreTest, RemovedCurrentDirectoryGivesNoPath) {
  const std::string gone = dir + "/gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  EXPECT_EQ(InChild([&] {
              if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) return 2;
              DataFile data(store, log);
              const std::string p = data.Path();
              if (!p.empty()) return 3;
              if (data.At(p).Write("ACT1", 0x2800, 1, DataFile::Width::kWord)) return 4;
              return data.At(p).Read("ACT1", 0x2800) ? 5 : 0;
            }),
            0);
}

// A writer killed at random moments during a long series of writes: every time, the file
// is whole and each key holds either its value from before the series or the new one,
// and the keys written so far are exactly a prefix of the series.
TEST_F(LinuxFileStoreTest, KilledWriterLeavesOldOrNewValues) {
  ASSERT_TRUE(testing_support::AdoptOrphans());
  const std::vector<ModelKey> keys = ModelKeys();
  // The kill moments spread over the time a whole series takes, counted from the moment
  // the writer starts it: every stage of every write gets hit, however slow the disk and
  // however busy the machine.
  auto start = std::chrono::steady_clock::now();
  WriteBackup("0");
  long window = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()) +
                200;
  std::vector<std::string> current(keys.size(), "0");

  std::mt19937 random(12345);
  int rounds = 0;
  int interrupted = 0;
  int midSeries = 0;  // rounds that left some keys new and others old
  // A hundred rounds, but no more than about 5 s on a slow disk or a busy machine.
  start = std::chrono::steady_clock::now();
  for (int round = 1; round <= 100; ++round) {
    if (round > 10 && std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) break;
    ++rounds;
    const std::string value = std::to_string(round);
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(started[0]);
      if (::write(started[1], "s", 1) != 1) ::_exit(2);
      for (const ModelKey& k : keys) {
        if (!profile.WriteString(path, k.section, k.key, value)) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(started[1]);
    char byte = 0;
    ssize_t n;
    while ((n = ::read(started[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (n == 1) {
      const long us = std::uniform_int_distribution<long>(0, window)(random);
      const timespec pause{us / 1000000, us % 1000000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    testing_support::WaitForAllChildren();
    ASSERT_EQ(n, 1) << "round " << round << ": the writer did not start";
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "round " << round;
    if (WIFSIGNALED(status)) {
      ++interrupted;
    } else {
      window = window * 3 / 4;  // the series ran faster than measured: keep the kills inside it
    }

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
    ASSERT_EQ(bytes, BackupText(keys, current)) << "round " << round;
  }
  // Most rounds really were cut short, some of them in the middle of the series.
  EXPECT_GT(interrupted, rounds / 2);
  EXPECT_GE(midSeries, 1);
}

// One writer per folder, across processes: the hold is an flock on the folder, so a second
// hold fails while the first lives (in this process or another), and a holder that is killed
// lets go at once. No lock file is ever left in the folder.
TEST_F(LinuxFileStoreTest, OneWriterHoldPerFolderAcrossProcesses) {
  WriteBytes(path, "[ACT1]\r\nADR_2800=1\r\n");
  {
    auto first = store.HoldForWriting(path);
    ASSERT_TRUE(first);
    const auto second = store.HoldForWriting(dir + "/other.ini");  // the same folder
    ASSERT_FALSE(second);
    EXPECT_EQ(second.failure().kind, FailureKind::kHeldByAnotherRun);
  }
  EXPECT_TRUE(store.HoldForWriting(path));  // let go with the first

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    linux_platform::LinuxFileStore own;
    auto hold = own.HoldForWriting(path);
    const char mark = hold ? 'h' : 'n';
    (void)!::write(ready[1], &mark, 1);
    ::pause();  // holds until killed
    ::_exit(0);
  }
  char mark = 0;
  ASSERT_EQ(::read(ready[0], &mark, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(mark, 'h');
  const auto whileHeld = store.HoldForWriting(path);
  ASSERT_FALSE(whileHeld);
  EXPECT_EQ(whileHeld.failure().kind, FailureKind::kHeldByAnotherRun);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(store.HoldForWriting(path));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"zlk.ini"});
  EXPECT_EQ(ReadBytes(path), "[ACT1]\r\nADR_2800=1\r\n");
}

// What cannot be written is found when the hold is taken, before anything is sent, with
// nothing changed: a read-only file, no regular file, a folder that takes no new file.
TEST_F(LinuxFileStoreTest, AHoldFindsWhatCannotBeWritten) {
  const std::string readOnly = dir + "/ro.ini";
  WriteBytes(readOnly, "[ACT1]\r\nADR_2800=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string folderAsFile = dir + "/folder.ini";
  ASSERT_EQ(::mkdir(folderAsFile.c_str(), 0755), 0);
  struct Case {
    std::string path;
    FailureKind kind;
  };
  for (const Case& c : {Case{readOnly, FailureKind::kReadOnly},
                        Case{folderAsFile, FailureKind::kNotARegularFile}}) {
    SCOPED_TRACE(c.path);
    const auto hold = store.HoldForWriting(c.path);
    ASSERT_FALSE(hold);
    EXPECT_EQ(hold.failure().kind, c.kind);
  }
  EXPECT_EQ(ReadBytes(readOnly), "[ACT1]\r\nADR_2800=1\r\n");
  // A new file in a folder without write access (root passes that check, so only then).
  if (::geteuid() != 0) {
    const std::string closed = dir + "/closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
    const auto hold = store.HoldForWriting(closed + "/zlk.ini");
    ASSERT_FALSE(hold);
    EXPECT_EQ(hold.failure().kind, FailureKind::kReadOnly);
  }
  // A missing file in a writable folder is held, and not created by the check.
  EXPECT_TRUE(store.HoldForWriting(dir + "/new.ini"));
  EXPECT_EQ(::access((dir + "/new.ini").c_str(), F_OK), -1);
}

// Appends: whole lines, the torn end of an earlier write reported to the writer, and two
// processes appending at once never interleaving their lines. A link or a FIFO is refused.
TEST_F(LinuxFileStoreTest, AppendsWholeLinesWhileOthersAppend) {
  const std::string journal = dir + "/journal.jsonl";
  std::vector<bool> seen;
  const auto append = [&](const std::string& line) {
    return store.AppendLine(journal, [&](bool endsMidLine) {
      seen.push_back(endsMidLine);
      return (endsMidLine ? "\n" : "") + line + "\n";
    });
  };
  ASSERT_TRUE(append("one"));
  WriteBytes(journal, ReadBytes(journal) + "torn");  // a write cut short
  ASSERT_TRUE(append("two"));
  EXPECT_EQ(ReadBytes(journal), "one\ntorn\ntwo\n");
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));

  constexpr int kLines = 200;
  const std::string longLine(3000, 'x');  // several pipe-sized chunks, in one write
  std::vector<pid_t> children;
  for (const char who : {'a', 'b'}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      linux_platform::LinuxFileStore own;
      for (int i = 0; i < kLines; ++i) {
        if (!own.AppendLine(journal, [&](bool) { return std::string(1, who) + longLine + "\n"; })) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string bytes = ReadBytes(journal);
  std::map<char, int> lines;
  std::size_t at = bytes.find("two\n") + 4;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(at, end - at);
    ASSERT_EQ(line.substr(1), longLine) << "a line of two appenders mixed";
    ++lines[line[0]];
    at = end + 1;
  }
  EXPECT_EQ(lines, (std::map<char, int>{{'a', kLines}, {'b', kLines}}));

  const std::string link = dir + "/link.jsonl";
  ASSERT_EQ(::symlink(journal.c_str(), link.c_str()), 0);
  const std::string fifo = dir + "/fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& refused : {link, fifo}) {
    const Expected<Done> done = store.AppendLine(refused, [](bool) { return std::string("x\n"); });
    ASSERT_FALSE(done) << refused;
    EXPECT_EQ(done.failure().kind, FailureKind::kNotARegularFile) << refused;
  }
  EXPECT_EQ(ReadBytes(journal), bytes);
}

}  // namespace
}  // namespace quensel
