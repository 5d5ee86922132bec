#include "ui/qt/font_preload.h"

#include <QFontDatabase>
#include <QStringList>

namespace quensel::qtui {

std::jthread PreloadFontDatabase() {
  // Listing the families fills the whole database; the list itself is not wanted.
  return std::jthread([] { static_cast<void>(QFontDatabase::families()); });
}

}  // namespace quensel::qtui
