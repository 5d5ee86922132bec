#pragma once

// The model keys of "zlk.ini" and the file a backup writes, spelt out by hand, for tests that
// look at the file's bytes.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "data/register_map.h"

namespace quensel::testing {

struct ModelKey {
  std::string section;
  std::string key;
};

// The 80 model keys in the order a backup writes them.
inline std::vector<ModelKey> ModelKeys() {
  std::vector<ModelKey> keys;
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (int a = block.first; a <= block.last; ++a) {
      char key[16];
      std::snprintf(key, sizeof key, "ADR_%04x", a);
      keys.push_back({std::string(block.section), key});
    }
  }
  return keys;
}

// The file a backup writes when the model keys hold `values`, in order.
inline std::string BackupText(const std::vector<ModelKey>& keys,
                              const std::vector<std::string>& values) {
  std::string text;
  std::string section;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].section != section) text += "[" + (section = keys[i].section) + "]\r\n";
    text += keys[i].key + "=" + values[i] + "\r\n";
  }
  return text;
}

}  // namespace quensel::testing
