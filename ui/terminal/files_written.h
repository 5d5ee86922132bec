#pragma once

#include <string>
#include <vector>

#include "platform/file_store.h"

namespace quensel::cli {

// The files a run wrote, for its report: every file replaced or made through this store,
// each named once, in the order first written. Every call passes through unchanged.
class FilesWritten final : public FileStore {
 public:
  explicit FilesWritten(FileStore& inner) : inner_(inner) {}

  Expected<std::string> CurrentDirectory() override { return inner_.CurrentDirectory(); }
  Expected<std::string> ReadWhole(const std::string& path) override {
    return inner_.ReadWhole(path);
  }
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
    return inner_.HoldForWriting(path);
  }
  // The journal's record of the run is not one of the files the run wrote.
  Expected<Done> AppendLine(const std::string& path, const AppendText& text) override {
    return inner_.AppendLine(path, text);
  }

  const std::vector<std::string>& written() const { return written_; }

 private:
  void Record(const std::string& path);

  FileStore& inner_;
  std::vector<std::string> written_;
};

}  // namespace quensel::cli
