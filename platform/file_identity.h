#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quensel {

// One file as the operating system tells files apart, whatever path names it: the device
// and inode number on Linux, the volume serial number and file index on Windows. Two paths
// with one identity are one file, through hard and symbolic links alike.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Where a path leads once the links it goes through are followed.
struct FilePlace {
  std::optional<FileIdentity> file;  // the file (or folder) itself, when it exists
  // The folder it lies in, or would be made in, then each folder above that one up to the
  // root; empty when that folder does not exist.
  std::vector<FileIdentity> folders;
  // Its name in that folder, as the system compares names (upper case on Windows, where
  // "ZLK.INI" and "zlk.ini" are one file).
  std::string name;
};

// Defined once per operating system, in its folder under platform/.
FilePlace PlaceOf(const std::string& path);

}  // namespace quensel
