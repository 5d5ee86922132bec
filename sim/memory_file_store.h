#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_store.h"

namespace quensel::sim {

// Files kept in memory, for tests, benchmarks and screenshots: the data file's bytes
// without a disk. A rewrite can be refused from a given one on, as a full or read-only
// disk would refuse it. Safe to use from the worker and the test thread at once.
class MemoryFileStore final : public FileStore {
 public:
  explicit MemoryFileStore(std::string currentDirectory = "/site")
      : cwd_(std::move(currentDirectory)) {}

  Expected<std::string> CurrentDirectory() override;
  Expected<std::string> ReadWhole(const std::string& path) override;
  Expected<Done> Rewrite(const std::string& path, const Edit& edit) override;

  // An empty directory stands for one that cannot be read.
  void SetCurrentDirectory(std::string path);
  // Rewrites numbered from 0 in the order they come; from `index` on each fails with the
  // file left as it was. nullopt takes every rewrite again.
  void FailRewritesFrom(std::optional<int> index);

  int Rewrites() const;  // attempted, refused ones included
  int Reads() const;
  bool Exists(const std::string& path) const;
  std::string Contents(const std::string& path) const;  // empty when absent
  void SetContents(const std::string& path, std::string bytes);
  void Remove(const std::string& path);
  std::size_t FileCount() const;

 private:
  mutable std::mutex mutex_;
  std::string cwd_;
  std::map<std::string, std::string> files_;
  std::optional<int> failFrom_;
  int rewrites_ = 0;
  int reads_ = 0;
};

}  // namespace quensel::sim
