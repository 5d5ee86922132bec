#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace quensel::cli::testing {

// Keeps a --json document for the schema check that runs after the CLI's tests.
inline void KeepJson(const std::string& name, const std::string& document) {
  std::filesystem::create_directories(QUENSEL_CLI_JSON_DIR);
  std::ofstream(std::string(QUENSEL_CLI_JSON_DIR) + "/" + name + ".json", std::ios::binary)
      << document;
}

}  // namespace quensel::cli::testing
