/*
 * Files, folders and links live in separate containers under one mutex, and disk failures are
 * mimicked by returning SystemFailure kinds. Only ReadWhole follows a link; AppendLine and
 * RegularFileSize refuse links as not regular files, and ListFolder lists them by name. Writer
 * holds are taken per parent folder and released by destroying the returned Hold. The failure
 * switches refuse calls until they are turned off.
 */
#include "sim/memory_file_store.h"

namespace quensel::sim {
namespace {

// The name of `path` when it lies directly in `folder`.
std::optional<std::string> NameIn(const std::string& folder, const std::string& path) {
  // Folder "/site" gives "a.dat" for "/site/a.dat". "/siteX/a", "/site/" and "/site" itself give
  // nullopt, and so does "/site/sub/a", since the rest still has a slash.
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/') {
    return std::nullopt;
  }
  std::string name = path.substr(folder.size() + 1);
  if (name.find('/') != std::string::npos) return std::nullopt;
  return name;
}

// "/site/data.csv" gives "/site", a bare name gives ".", and "/x" gives the empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// Its destruction erases the folder from held_, after which the next HoldForWriting there
// succeeds; the store must outlive it.
class MemoryFileStore::Hold final : public WriterHold {
 public:
  Hold(MemoryFileStore& store, std::string folder) : store_(store), folder_(std::move(folder)) {}
  ~Hold() override {
    std::lock_guard lock(store_.mutex_);
    store_.held_.erase(folder_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  MemoryFileStore& store_;
  std::string folder_;
};

// A second hold on any path in the same folder is refused until the first Hold is destroyed.
Expected<std::unique_ptr<WriterHold>> MemoryFileStore::HoldForWriting(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string folder = FolderOf(path);
  if (!held_.insert(folder).second) return SystemFailure{FailureKind::kHeldByAnotherRun, 0};
  return std::unique_ptr<WriterHold>(std::make_unique<Hold>(*this, std::move(folder)));
}

// The failure switch is checked before anything else. A missing file is created empty. The text
// callable receives true only when the file has bytes not ending in '\n', which lets it put a line
// break first.
Expected<Done> MemoryFileStore::AppendLine(const std::string& path, const AppendText& text) {
  std::lock_guard lock(mutex_);
  if (failAppends_) return SystemFailure{FailureKind::kNoSpace, 0};
  if (links_.count(path) != 0 || folders_.count(path) != 0) {
    return SystemFailure{FailureKind::kNotARegularFile, 0};
  }
  std::string& bytes = files_[path];
  bytes += text(!bytes.empty() && bytes.back() != '\n');
  return Done{};
}

void MemoryFileStore::FailAppends(bool fail) {
  std::lock_guard lock(mutex_);
  failAppends_ = fail;
}

bool MemoryFileStore::Held(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  return held_.count(folder) != 0;
}

Expected<std::string> MemoryFileStore::CurrentDirectory() {
  std::lock_guard lock(mutex_);
  if (cwd_.empty()) return SystemFailure{FailureKind::kAbsent, 0};
  return cwd_;
}

// Every call is counted, failed ones included. A link is followed one step; a link to a missing
// file gives kAbsent.
Expected<std::string> MemoryFileStore::ReadWhole(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++reads_;
  const auto link = links_.find(path);
  const auto it = files_.find(link == links_.end() ? path : link->second);
  if (it == files_.end()) return SystemFailure{FailureKind::kAbsent, 0};
  return it->second;
}

// The index is taken before the failure check, so refused rewrites are counted too: with
// FailRewritesFrom(2), rewrites 0 and 1 pass and every later one fails. Edit gets nullopt for a
// missing file, and returning nullopt leaves the store unchanged.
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

// Only a file at the path blocks it; an existing folder is accepted again, so repeated calls
// succeed.
Expected<Done> MemoryFileStore::MakeFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (failNewFiles_) return SystemFailure{FailureKind::kPermissionDenied, 0};
  if (files_.count(path) != 0) return SystemFailure{FailureKind::kExists, 0};
  folders_.insert(path);
  return Done{};
}

Expected<std::uint64_t> MemoryFileStore::RegularFileSize(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (links_.count(path) != 0 || folders_.count(path) != 0) {
    return SystemFailure{FailureKind::kNotARegularFile, 0};
  }
  const auto it = files_.find(path);
  if (it == files_.end()) return SystemFailure{FailureKind::kAbsent, 0};
  return it->second.size();
}

void MemoryFileStore::SetLink(const std::string& path, std::string target) {
  std::lock_guard lock(mutex_);
  links_[path] = std::move(target);
}

// Only folders made through MakeFolder can be listed. Names come as files, then folders, then
// links, each group in sorted order.
Expected<std::vector<std::string>> MemoryFileStore::ListFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (folders_.count(path) == 0) return SystemFailure{FailureKind::kAbsent, 0};
  std::vector<std::string> names;
  for (const auto& [file, bytes] : files_) {
    if (std::optional<std::string> name = NameIn(path, file)) names.push_back(*name);
  }
  for (const std::string& folder : folders_) {
    if (std::optional<std::string> name = NameIn(path, folder)) names.push_back(*name);
  }
  for (const auto& [link, target] : links_) {
    if (std::optional<std::string> name = NameIn(path, link)) names.push_back(*name);
  }
  return names;
}

// A link at the path does not block creation; only a file or folder there does.
Expected<Done> MemoryFileStore::CreateNew(const std::string& path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (failNewFiles_) return SystemFailure{FailureKind::kPermissionDenied, 0};
  if (files_.count(path) != 0 || folders_.count(path) != 0) {
    return SystemFailure{FailureKind::kExists, 0};
  }
  files_[path] = std::string(bytes);
  return Done{};
}

void MemoryFileStore::FailNewFiles(bool fail) {
  std::lock_guard lock(mutex_);
  failNewFiles_ = fail;
}

// Regular files only: folders, links and anything nested deeper are left out.
std::map<std::string, std::string> MemoryFileStore::FilesIn(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> found;
  for (const auto& [file, bytes] : files_) {
    if (std::optional<std::string> name = NameIn(folder, file)) found[*name] = bytes;
  }
  return found;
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

// Folders and links do not count as existing here.
bool MemoryFileStore::Exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

std::string MemoryFileStore::Contents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second;
}

// Bypasses every failure switch and overwrites whatever file was there.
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
