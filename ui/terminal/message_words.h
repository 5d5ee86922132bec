#pragma once

#include <string_view>

#include "procedures/operator.h"

// What the terminal face calls a message box's parts: the names its JSON gives them and the
// words its lines show. One table per enum, so a new value has one place to be named in.
namespace quensel::cli {

std::string_view JsonName(Icon icon);        // "none", "warning", "error"
std::string_view LinePrefix(Icon icon);      // "Question:", "Warning:", "Error:"
std::string_view JsonName(Buttons buttons);  // "ok", "ok-cancel", "yes-no"
std::string_view JsonName(Answer answer);    // "ok", "cancel", "yes", "no"
std::string_view ButtonWord(Answer answer);  // "OK", "Cancel", "Yes", "No"

}  // namespace quensel::cli
