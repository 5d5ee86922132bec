#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_store.h"

namespace quensel::cli {

// Where the data file lies, and which files a run wrote. With --data-file, the file the
// procedures use (zlk.ini in the current directory) is that path instead, and any other
// path (verify --file) passes through; without it, the store passes through unchanged.
class DataFilePlace final : public FileStore {
 public:
  DataFilePlace(FileStore& inner, std::optional<std::string> path)
      : inner_(inner), path_(std::move(path)) {}

  Expected<std::string> CurrentDirectory() override;
  Expected<std::string> ReadWhole(const std::string& path) override;
  Expected<Done> Rewrite(const std::string& path, const Edit& edit) override;
  Expected<Done> MakeFolder(const std::string& path) override { return inner_.MakeFolder(path); }
  Expected<std::uint64_t> RegularFileSize(const std::string& path) override {
    return inner_.RegularFileSize(path);
  }
  Expected<std::vector<std::string>> ListFolder(const std::string& path) override {
    return inner_.ListFolder(path);
  }
  Expected<Done> CreateNew(const std::string& path, std::string_view bytes) override;
  Expected<std::unique_ptr<WriterHold>> HoldForWriting(const std::string& path) override {
    return inner_.HoldForWriting(Actual(path));
  }

  const std::vector<std::string>& written() const { return written_; }

 private:
  std::string Actual(const std::string& path);

  FileStore& inner_;
  std::optional<std::string> path_;
  std::vector<std::string> written_;
};

}  // namespace quensel::cli
