#pragma once

#include <string>

// The dialog templates and the string table as a Windows resource script (UTF-8, code page
// 65001), written from the template tables the Qt windows are built from, so that both
// kinds of window come from one description.
namespace quensel::ui {

std::string DialogResourceScript();

}  // namespace quensel::ui
