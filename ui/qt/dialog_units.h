#pragma once

#include <QFont>
#include <QRect>

#include "ui/templates.h"

namespace quensel::qtui {

// A dialog's base units: the average width of its font's letters and the font's full
// height, in pixels. One horizontal dialog unit is a quarter of the width, one vertical
// unit an eighth of the height.
struct BaseUnits {
  int x = 0;
  int y = 0;
  bool operator==(const BaseUnits&) const = default;
};

// a * b / c, rounded half away from zero, computed without overflow for dialog values.
int MulDivRound(int a, int b, int c);

// The templates' font for the screen: the family at the given points, as a pixel height
// taken from the logical resolution (9 pt at 96 dpi is 12 px).
QFont DialogFont(int logicalDpi);
QFont DialogFont();  // at the primary screen's logical resolution

// Width: the 52 letters A-Z a-z measured together, divided by 26, halved and rounded up;
// height: ascent plus descent.
BaseUnits BaseUnitsOf(const QFont& font);

// Each edge is mapped on its own, so controls that touch in dialog units touch on screen.
QRect MapDialogRect(const BaseUnits& units, int x, int y, int w, int h);
QSize MapDialogSize(const BaseUnits& units, int w, int h);

}  // namespace quensel::qtui
