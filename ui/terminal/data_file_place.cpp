#include "ui/terminal/data_file_place.h"

#include <algorithm>

namespace quensel::cli {

Expected<std::string> DataFilePlace::CurrentDirectory() {
  if (!path_) return inner_.CurrentDirectory();
  // The folder the path names, so that "cannot be written" lines name the right place.
  const auto slash = path_->find_last_of("/\\");
  if (slash != std::string::npos) return path_->substr(0, slash == 0 ? 1 : slash);
  return inner_.CurrentDirectory();
}

std::string DataFilePlace::Actual(const std::string& path) {
  if (!path_) return path;
  const Expected<std::string> folder = CurrentDirectory();
  if (!folder) return path;
  // The data file's path as the procedures form it: the folder, its separator, zlk.ini.
  const std::string& dir = folder.Value();
  for (const char* separator : {"", "/", "\\"}) {
    if (path == dir + separator + "zlk.ini") return *path_;
  }
  return path;
}

Expected<std::string> DataFilePlace::ReadWhole(const std::string& path) {
  return inner_.ReadWhole(Actual(path));
}

Expected<Done> DataFilePlace::Rewrite(const std::string& path, const Edit& edit) {
  const std::string actual = Actual(path);
  Expected<Done> done = inner_.Rewrite(actual, edit);
  if (done && std::ranges::find(written_, actual) == written_.end()) written_.push_back(actual);
  return done;
}

Expected<Done> DataFilePlace::CreateNew(const std::string& path, std::string_view bytes) {
  Expected<Done> done = inner_.CreateNew(path, bytes);
  if (done) written_.push_back(path);
  return done;
}

}  // namespace quensel::cli
