#pragma once

#include <filesystem>
#include <functional>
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
  // A folder that can be used but not written to: a sentence for the user, who may still
  // read a controller and run Diagnosis there, but whose first backup would fail later.
  std::string warning;
};

// 0 when this process may write in `folder`, else why not (an errno value).
using WritableCheck = std::function<int(const std::filesystem::path& folder)>;
int FolderWritable(const std::filesystem::path& folder);

// The home folder: `homeVariable` (the value of HOME) when set, else the password
// database's entry for the real user; empty when neither names one.
std::string HomeFolder(const char* homeVariable);

// Makes <home>/Quensel when missing (a link to a folder is fine, so that the data can be
// kept elsewhere). Never touches what the folder holds.
DataFolder PrepareDataFolder(const std::string& home,
                             const WritableCheck& writable = FolderWritable);

// The launcher's line on standard error for a problem or warning: prefixed with its name,
// and with the control characters of the outside texts in it (HOME, the folder's name)
// escaped, so that it stays one line.
std::string DiagnosticLine(const std::string& problem);

}  // namespace quensel::menu_start
