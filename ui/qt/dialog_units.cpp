/*
 * Converts dialog-template units to pixels. DialogFont sizes the template font for the screen,
 * BaseUnitsOf measures that font, and MapDialogRect scales template coordinates by the measured
 * units, using MulDivRound for every rounded product.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

namespace quensel::qtui {

int MulDivRound(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  // Adds half the divisor before dividing the magnitudes, so halves round away from zero: 7*3/2 =
  // 10.5 gives (42+2)/4 = 11.
  const long long magnitude = (std::llabs(product) * 2 + std::llabs(c)) / (2 * std::llabs(c));
  const bool negative = (product < 0) != (c < 0);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

QFont DialogFont(int logicalDpi) {
  QFont font(
      QString::fromUtf8(ui::kFontFamily.data(), static_cast<qsizetype>(ui::kFontFamily.size())));
  font.setPixelSize(MulDivRound(ui::kFontPoints, logicalDpi, 72));
  font.setWeight(QFont::Normal);
  return font;
}

QFont DialogFont() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen 96 dpi is assumed; otherwise the logical resolution is rounded to the
  // nearest integer.
  const int dpi = screen != nullptr ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96;
  return DialogFont(dpi);
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Letters measuring 312 px give 312/26 = 12, then (12+1)/2 = 6 px per base unit.
  return BaseUnits{(letters / 26 + 1) / 2, metrics.ascent() + metrics.descent()};
}

QRect MapDialogRect(const BaseUnits& units, int x, int y, int w, int h) {
  // With x units of 6, x = 1 and w = 1 give a left edge of 2 (1.5 rounded) and a right edge of 3,
  // so the width is 1.
  const int left = MulDivRound(x, units.x, 4);
  const int right = MulDivRound(x + w, units.x, 4);
  const int top = MulDivRound(y, units.y, 8);
  const int bottom = MulDivRound(y + h, units.y, 8);
  return QRect(left, top, right - left, bottom - top);
}

QSize MapDialogSize(const BaseUnits& units, int w, int h) {
  return MapDialogRect(units, 0, 0, w, h).size();
}

}  // namespace quensel::qtui
