/*
 * Wraps another file store and records each path that a successful Rewrite or CreateNew reached,
 * once per path and in first-write order; every other call is forwarded untouched.
 */
#include "ui/terminal/files_written.h"

#include <algorithm>

namespace quensel::cli {

Expected<Done> FilesWritten::Rewrite(const std::string& path, const Edit& edit) {
  Expected<Done> done = inner_.Rewrite(path, edit);
  if (done) Record(path);
  return done;
}

Expected<Done> FilesWritten::CreateNew(const std::string& path, std::string_view bytes) {
  Expected<Done> done = inner_.CreateNew(path, bytes);
  if (done) Record(path);
  return done;
}

void FilesWritten::Record(const std::string& path) {
  if (std::ranges::find(written_, path) == written_.end()) written_.push_back(path);
}

}  // namespace quensel::cli
