#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <array>
#include <vector>

namespace quensel::ui {

// The size at which a window shows an icon when nothing asks for another.
inline constexpr int kNaturalIconSize = 32;
// Every size the icon is made in.
inline constexpr std::array<int, 5> kIconSizes{16, 24, 32, 48, 128};

// The application icon's artwork, once, on a 128 x 128 canvas: filled shapes, back to
// front. Both the vector file and every bitmap are drawn from it.
struct IconLayer {
  QPainterPath path;  // odd-even fill
  QColor fill;
};
std::vector<IconLayer> IconArt();

QImage RenderIcon(int size);
QString IconSvg();
// The icon in every size, made once per process.
const QIcon& ApplicationIcon();

}  // namespace quensel::ui
