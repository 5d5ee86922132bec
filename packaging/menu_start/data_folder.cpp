/*
 * Finds the home folder, makes and checks <home>/Quensel in it, and builds the launcher's lines
 * for standard error. PrepareDataFolder stops at the first step that fails and returns a problem
 * sentence with no path. Only a name that exists and is a folder gets a path back, with a warning
 * when the writable check reports an errno. The check is passed in, so a caller can choose its
 * answer.
 */
#include "packaging/menu_start/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/escaped_text.h"

namespace quensel::menu_start {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace

int FolderWritable(const std::filesystem::path& folder) {
  // access() checks against the real user id, and errno is read right after the failed call,
  // before anything can overwrite it.
  return ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
}

std::string DiagnosticLine(const std::string& problem) {
  return "quensel-menu-start: " + EscapeControlCharacters(problem);
}

std::string HomeFolder(const char* homeVariable) {
  // A set HOME is taken as given, even a relative one; PrepareDataFolder turns that down later.
  if (homeVariable != nullptr && homeVariable[0] != '\0') return homeVariable;
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r puts the entry's strings in this buffer; an entry that does not fit makes the call
  // fail, and the result is then empty.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && entry.pw_dir != nullptr) {
    return entry.pw_dir;
  }
  return {};
}

DataFolder PrepareDataFolder(const std::string& home, const WritableCheck& writable) {
  const std::string lead = "Quensel keeps its data file zlk.ini in the folder ";
  // An empty or relative home, such as "home", leaves no folder to name.
  if (home.empty() || home.front() != '/') {
    return {{},
            lead + kDataFolderName +
                " in your home folder, but the home folder is not known "
                "(HOME is not an absolute path).",
            {}};
  }
  const std::filesystem::path folder = std::filesystem::path(home) / kDataFolderName;
  // EEXIST passes whatever holds the name; the stat below follows links, so a link to a folder
  // counts as a folder.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return {{}, lead + folder.string() + ", but it cannot be made: " + Reason(errno) + ".", {}};
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return {{}, lead + folder.string() + ", but it cannot be used: " + Reason(errno) + ".", {}};
  }
  if (!S_ISDIR(status.st_mode)) {
    return {{},
            lead + folder.string() +
                ", but that name is taken by something that is not a folder. "
                "Rename it, then start Quensel again.",
            {}};
  }
  // The folder is still returned here, so the launcher can change into it and only warn.
  if (const int error = writable(folder); error != 0) {
    return {folder,
            {},
            lead + folder.string() + ", but it cannot be written to: " + Reason(error) +
                ". Quensel starts anyway: reading the controller and Diagnosis work, but "
                "Pre-replacement cannot save a backup there."};
  }
  return {folder, {}, {}};
}

}  // namespace quensel::menu_start
