/*
 * Describes the application icon once, as filled vector layers on a 128-unit canvas: a blue
 * rounded tile, a light gear, then an orange home mark, painted in that order. RenderIcon paints
 * the layers at a given pixel size, IconSvg writes the same paths as SVG path data, and
 * ApplicationIcon builds a QIcon once from renders at each size in kIconSizes.
 */
#include "ui/icon/app_icon.h"

#include <QPainter>
#include <QtMath>

namespace quensel::ui {
namespace {

// Every layer coordinate is in these units; RenderIcon scales by size / 128, so a 32-pixel icon
// uses a factor of 0.25.
constexpr double kCanvas = 128.0;

// A gear: eight trapezoid teeth round a hub with a hole.
QPainterPath Gear(QPointF centre, double rootRadius, double tipRadius, double holeRadius) {
  constexpr int kTeeth = 8;
  constexpr double kRootHalf = 13.0;  // degrees either side of a tooth's axis, at its root
  constexpr double kTipHalf = 8.0;    // and at its tip
  auto at = [&](double radius, double degrees) {
    // Subtracting 90 degrees puts 0 at the top, and with y growing downward the angles run
    // clockwise, so tooth 0 points straight up.
    const double radians = qDegreesToRadians(degrees - 90.0);
    return QPointF(centre.x() + radius * qCos(radians), centre.y() + radius * qSin(radians));
  };
  QPainterPath path;
  for (int tooth = 0; tooth < kTeeth; ++tooth) {
    // Teeth sit 45 degrees apart; each spans 26 degrees at the root and 16 at the tip, and the 19
    // degrees between teeth are bridged by a straight line from one root corner to the next.
    const double axis = tooth * 360.0 / kTeeth;
    const QPointF rootStart = at(rootRadius, axis - kRootHalf);
    if (tooth == 0) {
      path.moveTo(rootStart);
    } else {
      path.lineTo(rootStart);
    }
    path.lineTo(at(tipRadius, axis - kTipHalf));
    path.lineTo(at(tipRadius, axis + kTipHalf));
    path.lineTo(at(rootRadius, axis + kRootHalf));
  }
  path.closeSubpath();
  path.addEllipse(centre, holeRadius, holeRadius);
  // The hole is a second subpath, and the odd-even rule leaves it unfilled.
  path.setFillRule(Qt::OddEvenFill);
  return path;
}

QString Number(double value) { return QString::number(value, 'f', 2); }

}  // namespace

std::vector<IconLayer> IconArt() {
  std::vector<IconLayer> layers;

  QPainterPath tile;
  tile.addRoundedRect(QRectF(6, 6, 116, 116), 24, 24);
  layers.push_back({tile, QColor(0x1F, 0x5F, 0xA8)});

  // Centre (64, 54) with tips at radius 40 puts the top tip at y 14 and the bottom tip at y 94,
  // within the tile's 6 to 122.
  layers.push_back({Gear(QPointF(64, 54), 29, 40, 12), QColor(0xF4, 0xF7, 0xFB)});

  // The home mark: a rail under the gear with a pointer up to it.
  QPainterPath home;
  home.addRoundedRect(QRectF(24, 100, 80, 10), 4, 4);
  // The pointer's apex at y 86 lies inside the gear's bottom tooth; this later layer paints over
  // it.
  home.moveTo(64, 86);
  home.lineTo(75, 100);
  home.lineTo(53, 100);
  home.closeSubpath();
  // With the winding rule, the triangle and the rail are both filled where they meet.
  home.setFillRule(Qt::WindingFill);
  layers.push_back({home, QColor(0xF2, 0x8C, 0x28)});
  return layers;
}

QImage RenderIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // Clearing to transparent keeps the corners outside the rounded tile clear.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / kCanvas, size / kCanvas);
  painter.setPen(Qt::NoPen);
  for (const IconLayer& layer : IconArt()) painter.fillPath(layer.path, layer.fill);
  painter.end();
  return image;
}

QString IconSvg() {
  QString svg = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 "
      "128\">\n");
  for (const IconLayer& layer : IconArt()) {
    QString data;
    const QPainterPath& path = layer.path;
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element element = path.elementAt(i);
      if (element.isMoveTo()) {
        // Each new subpath closes the one before it, and the Z after the loop closes the last.
        if (i != 0) data += QStringLiteral("Z ");
        data += QStringLiteral("M %1 %2 ").arg(Number(element.x), Number(element.y));
      } else if (element.isLineTo()) {
        data += QStringLiteral("L %1 %2 ").arg(Number(element.x), Number(element.y));
      } else if (element.isCurveTo()) {
        // Qt stores a cubic curve, such as those from addRoundedRect and addEllipse, as a CurveTo
        // element with the second control point and the end point in the next two elements, which
        // the i += 2 below then skips.
        const QPainterPath::Element c2 = path.elementAt(i + 1);
        const QPainterPath::Element end = path.elementAt(i + 2);
        data += QStringLiteral("C %1 %2 %3 %4 %5 %6 ")
                    .arg(Number(element.x), Number(element.y), Number(c2.x), Number(c2.y),
                         Number(end.x), Number(end.y));
        i += 2;
      }
    }
    data += QStringLiteral("Z");
    svg += QStringLiteral("  <path fill=\"%1\" fill-rule=\"%2\" d=\"%3\"/>\n")
               .arg(layer.fill.name(),
                    path.fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd")
                                                       : QStringLiteral("nonzero"),
                    data);
  }
  svg += QStringLiteral("</svg>\n");
  return svg;
}

const QIcon& ApplicationIcon() {
  // Built on the first call and then shared by reference; QPixmap needs a running QGuiApplication,
  // so the first call must come after one exists.
  static const QIcon icon = [] {
    QIcon made;
    for (int size : kIconSizes) made.addPixmap(QPixmap::fromImage(RenderIcon(size)));
    return made;
  }();
  return icon;
}

}  // namespace quensel::ui
