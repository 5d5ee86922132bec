#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
  Expected<Done> MakeFolder(const std::string& path) override;
  Expected<std::uint64_t> RegularFileSize(const std::string& path) override;
  Expected<std::vector<std::string>> ListFolder(const std::string& path) override;
  // From now on `path` is a link to `target` (read through, never a regular file).
  void SetLink(const std::string& path, std::string target);
  Expected<Done> CreateNew(const std::string& path, std::string_view bytes) override;
  // One hold per folder at a time, as on disk; the read-only checks are the disk's alone.
  Expected<std::unique_ptr<WriterHold>> HoldForWriting(const std::string& path) override;
  // Refused, as a full disk would refuse it, once FailAppends is set.
  Expected<Done> AppendLine(const std::string& path, const AppendText& text) override;
  void FailAppends(bool fail);

  // Whether a writer's hold on the folder lives.
  bool Held(const std::string& folder) const;

  // An empty directory stands for one that cannot be read.
  void SetCurrentDirectory(std::string path);
  // Rewrites numbered from 0 in the order they come; from `index` on each fails with the
  // file left as it was. nullopt takes every rewrite again.
  void FailRewritesFrom(std::optional<int> index);

  // Every MakeFolder and CreateNew fails, as a folder without write access refuses them.
  void FailNewFiles(bool fail);

  int Rewrites() const;  // attempted, refused ones included
  int Reads() const;
  bool Exists(const std::string& path) const;
  std::string Contents(const std::string& path) const;  // empty when absent
  void SetContents(const std::string& path, std::string bytes);
  void Remove(const std::string& path);
  std::size_t FileCount() const;
  // The files directly in the folder, by name.
  std::map<std::string, std::string> FilesIn(const std::string& folder) const;

 private:
  class Hold;

  mutable std::mutex mutex_;
  std::string cwd_;
  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
  std::set<std::string> held_;
  std::map<std::string, std::string> links_;
  bool failNewFiles_ = false;
  bool failAppends_ = false;
  std::optional<int> failFrom_;
  int rewrites_ = 0;
  int reads_ = 0;
};

}  // namespace quensel::sim
