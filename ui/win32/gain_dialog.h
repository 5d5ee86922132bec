#pragma once

#include <windows.h>

#include <optional>

#include "procedures/procedures.h"

namespace quensel::win32ui {

// The gain dialog (template 137), modal to `parent`: two edit boxes, empty at every
// opening. OK accepts two values from 0 to 15, or tells the operator they are out of
// range and stays; Cancel, Escape and closing give nullopt, as does a dialog that could
// not be shown. Enter is OK: this dialog keeps the dialog manager's keys.
std::optional<Gains> RunGainGet(HWND parent);

}  // namespace quensel::win32ui
