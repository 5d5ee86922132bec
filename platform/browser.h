#pragma once

#include <optional>
#include <string>

namespace quensel {

// Opens the file at `path` (UTF-8) in the user's default browser and returns without
// waiting for the browser. Nullopt once handed over; otherwise why it could not be, in
// plain words, so that the caller can show the path instead. Defined once per operating
// system, in its folder under platform/.
std::optional<std::string> OpenInBrowser(const std::string& path);

}  // namespace quensel
