#include "sim/memory_file_store.h"

namespace quensel::sim {

Expected<std::string> MemoryFileStore::CurrentDirectory() {
  std::lock_guard lock(mutex_);
  if (cwd_.empty()) return SystemFailure{FailureKind::kAbsent, 0};
  return cwd_;
}

Expected<std::string> MemoryFileStore::ReadWhole(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++reads_;
  const auto it = files_.find(path);
  if (it == files_.end()) return SystemFailure{FailureKind::kAbsent, 0};
  return it->second;
}

Expected<Done> MemoryFileStore::Rewrite(const std::string& path, const Edit& edit) {
  std::lock_guard lock(mutex_);
  const int index = rewrites_++;
  if (failFrom_ && index >= *failFrom_) return SystemFailure{FailureKind::kNoSpace, 0};
  const auto it = files_.find(path);
  std::optional<std::string> next =
      edit(it == files_.end() ? std::nullopt : std::optional<std::string>(it->second));
  if (next) files_[path] = std::move(*next);
  return Done{};
}

void MemoryFileStore::SetCurrentDirectory(std::string path) {
  std::lock_guard lock(mutex_);
  cwd_ = std::move(path);
}

void MemoryFileStore::FailRewritesFrom(std::optional<int> index) {
  std::lock_guard lock(mutex_);
  failFrom_ = index;
}

int MemoryFileStore::Rewrites() const {
  std::lock_guard lock(mutex_);
  return rewrites_;
}

int MemoryFileStore::Reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

bool MemoryFileStore::Exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

std::string MemoryFileStore::Contents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second;
}

void MemoryFileStore::SetContents(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
}

void MemoryFileStore::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

std::size_t MemoryFileStore::FileCount() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

}  // namespace quensel::sim
