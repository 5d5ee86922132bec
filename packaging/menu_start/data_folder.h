#pragma once

#include <filesystem>
#include <string>

// The folder a launch from the desktop menu starts Quensel in. Quensel writes zlk.ini in
// its current directory, and that file is the only copy of a motor unit's model data
// until the exchange is complete; a menu launch would otherwise inherit whatever
// directory the desktop uses ("/", the home folder, the install folder). It gets a stable
// folder of the user's own instead: ~/Quensel, made when missing.
namespace quensel::menu_start {

inline constexpr const char* kDataFolderName = "Quensel";

struct DataFolder {
  std::filesystem::path path;  // the folder, when it can be used
  std::string problem;         // otherwise a sentence for the user; empty on success
};

// The home folder: `homeVariable` (the value of HOME) when set, else the password
// database's entry for the real user; empty when neither names one.
std::string HomeFolder(const char* homeVariable);

// Makes <home>/Quensel when missing (a link to a folder is fine, so that the data can be
// kept elsewhere). Never touches what the folder holds.
DataFolder PrepareDataFolder(const std::string& home);

}  // namespace quensel::menu_start
