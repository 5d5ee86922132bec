// Writes the application icon as files: quensel.svg, quensel-<size>.png for every size, and
// quensel.ico for the Windows resources.
#include <QDir>
#include <QFile>
#include <cstdio>

#include "ui/icon/app_icon.h"
#include "ui/icon/ico_file.h"

// Needs exactly one argument, the output directory, which is created with any missing parents.
// Returns 2 on wrong usage and 1 at the first file that cannot be written; files already written
// are left in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  // Existing files are truncated and overwritten.
  QFile svg(out.filePath(QStringLiteral("quensel.svg")));
  if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      svg.write(quensel::ui::IconSvg().toUtf8()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
    return 1;
  }
  // Each PNG is made by RenderIcon at its own size.
  for (int size : quensel::ui::kIconSizes) {
    const QString name = out.filePath(QStringLiteral("quensel-%1.png").arg(size));
    if (!quensel::ui::RenderIcon(size).save(name, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  // The .ico holds several colour depths per size, taken from ApplicationIconImages.
  QFile ico(out.filePath(QStringLiteral("quensel.ico")));
  if (!ico.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      ico.write(quensel::ui::IcoFile(quensel::ui::ApplicationIconImages())) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(ico.fileName()));
    return 1;
  }
  return 0;
}
