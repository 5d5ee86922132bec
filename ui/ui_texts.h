#pragma once

#include <string_view>

// Texts of the application itself (start-up), byte for byte. UTF-8.
namespace quensel::ui::text {

inline constexpr std::string_view kNoSingleController =
    "Controller is not connected, or several controllers are connected.";

}  // namespace quensel::ui::text
