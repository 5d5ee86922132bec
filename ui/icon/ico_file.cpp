/*
 * Builds a Windows icon file in memory from rendered images. IcoFile turns each IcoImage into a
 * device-independent bitmap through Dib, which writes a 40-byte header and a palette in front of
 * the colour and mask bytes that BitmapBits produces. It then writes the 6-byte file header and
 * one 16-byte directory entry per image, with offsets that point at the bitmaps appended after
 * them. All multi-byte values are little-endian through the Put helpers. ApplicationIconImages
 * supplies the set of images the icon tool writes.
 */
#include "ui/icon/ico_file.h"

#include <QColor>
#include <QList>
#include <cstdint>

#include "ui/icon/app_icon.h"

namespace quensel::ui {
namespace {

// Keeps only the low byte; PutU16 and PutU32 build little-endian values from it, low byte first.
void PutU8(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xFF)); }
void PutU16(QByteArray& out, int value) {
  PutU8(out, value);
  PutU8(out, value >> 8);
}
void PutU32(QByteArray& out, std::uint32_t value) {
  PutU16(out, static_cast<int>(value & 0xFFFF));
  PutU16(out, static_cast<int>(value >> 16));
}

// Bytes per bitmap row, padded to a multiple of four: 16 pixels at 4 bits give (64+31)/32*4 = 8
// bytes, and 24 pixels at 1 bit give (24+31)/32*4 = 4 bytes.
int RowBytes(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// The palette of a 16-colour image: black for the transparent parts, the artwork's own
// fills, and blends between them for the edges.
QList<QRgb> SixteenColours() {
  QList<QColor> fills;
  for (const IconLayer& layer : IconArt()) fills.append(layer.fill);
  // Black comes first, so the pixels blacked out as transparent map to an exact entry.
  QList<QRgb> table{qRgb(0, 0, 0), qRgb(255, 255, 255)};
  for (const QColor& fill : fills) table.append(fill.rgb());
  auto blend = [](const QColor& a, const QColor& b, double t) {
    return qRgb(qRound(a.red() * (1 - t) + b.red() * t),
                qRound(a.green() * (1 - t) + b.green() * t),
                qRound(a.blue() * (1 - t) + b.blue() * t));
  };
  // Each pair of fills gets two blends. The table is then padded with black or cut to exactly 16
  // entries, so with many fills the later blends are dropped.
  for (int i = 0; i < fills.size(); ++i) {
    for (int j = i + 1; j < fills.size(); ++j) {
      table.append(blend(fills[i], fills[j], 1.0 / 3));
      table.append(blend(fills[i], fills[j], 2.0 / 3));
    }
  }
  while (table.size() < 16) table.append(qRgb(0, 0, 0));
  table.resize(16);
  return table;
}

// The colour bits bottom-up as the bitmap stores them, the AND mask after them.
QByteArray BitmapBits(const QImage& source, int bitsPerPixel, QList<QRgb>& palette) {
  // Everything below reads pixels as ARGB32, whatever format the rendered image has.
  const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
  const int size = argb.width();
  QByteArray bits;
  if (bitsPerPixel == 32) {
    // Rows run bottom-up, and each pixel is stored blue, green, red, alpha; 32-bit rows are always
    // a multiple of four bytes, so they need no padding.
    for (int y = size - 1; y >= 0; --y) {
      for (int x = 0; x < size; ++x) {
        const QRgb p = argb.pixel(x, y);
        PutU8(bits, qBlue(p));
        PutU8(bits, qGreen(p));
        PutU8(bits, qRed(p));
        PutU8(bits, qAlpha(p));
      }
    }
  } else {
    // Opaque colours where the artwork is at least half covered, black elsewhere (the mask
    // makes those pixels transparent).
    QImage opaque(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const QRgb p = argb.pixel(x, y);
        opaque.setPixel(x, y,
                        qAlpha(p) >= 128 ? qRgb(qRed(p), qGreen(p), qBlue(p)) : qRgb(0, 0, 0));
      }
    }
    // 4-bit images are matched to the fixed 16-colour palette, and 8-bit images get a colour table
    // that Qt chooses.
    const QImage indexed =
        bitsPerPixel == 4
            ? opaque.convertToFormat(QImage::Format_Indexed8, SixteenColours(), Qt::ThresholdDither)
            : opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    palette = indexed.colorTable();
    // Padded with black, or cut, to exactly 16 or 256 entries.
    palette.resize(1 << bitsPerPixel, qRgb(0, 0, 0));
    const int rowBytes = RowBytes(size, bitsPerPixel);
    for (int y = size - 1; y >= 0; --y) {
      QByteArray row(rowBytes, '\0');
      for (int x = 0; x < size; ++x) {
        const int index = indexed.pixelIndex(x, y);
        if (bitsPerPixel == 8) {
          row[x] = static_cast<char>(index);
        } else {
          // Two pixels per byte, the even pixel in the high nibble: x = 5 sets the low nibble of
          // byte 2.
          row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
        }
      }
      bits.append(row);
    }
  }
  // The AND mask follows the colour bits at every depth, 32 included: one bit per pixel, high bit
  // first, set where alpha is under 128, with each row padded to four bytes.
  const int maskBytes = RowBytes(size, 1);
  for (int y = size - 1; y >= 0; --y) {
    QByteArray row(maskBytes, '\0');
    for (int x = 0; x < size; ++x) {
      if (qAlpha(argb.pixel(x, y)) < 128)
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    bits.append(row);
  }
  return bits;
}

QByteArray Dib(const IcoImage& entry) {
  // The image is taken as square: its width serves as both dimensions.
  const int size = entry.image.width();
  QList<QRgb> palette;
  const QByteArray bits = BitmapBits(entry.image, entry.bitsPerPixel, palette);
  QByteArray dib;
  PutU32(dib, 40);  // BITMAPINFOHEADER
  PutU32(dib, static_cast<std::uint32_t>(size));
  // The height counts the colour bitmap and the mask stacked, so a 16-pixel image writes 32.
  PutU32(dib, static_cast<std::uint32_t>(size * 2));  // colour bits and mask
  PutU16(dib, 1);
  PutU16(dib, entry.bitsPerPixel);
  PutU32(dib, 0);  // BI_RGB
  // This size covers the colour bits and the mask, but not the palette.
  PutU32(dib, static_cast<std::uint32_t>(bits.size()));
  PutU32(dib, 0);
  PutU32(dib, 0);
  PutU32(dib, 0);
  PutU32(dib, 0);
  // Each palette entry is blue, green, red, then a zero byte; at 32 bits the palette is empty and
  // nothing is written.
  for (const QRgb colour : palette) {
    PutU8(dib, qBlue(colour));
    PutU8(dib, qGreen(colour));
    PutU8(dib, qRed(colour));
    PutU8(dib, 0);
  }
  dib.append(bits);
  return dib;
}

}  // namespace

QByteArray IcoFile(const std::vector<IcoImage>& images) {
  QList<QByteArray> dibs;
  for (const IcoImage& image : images) dibs.append(Dib(image));

  QByteArray out;
  PutU16(out, 0);
  PutU16(out, 1);  // icon
  PutU16(out, static_cast<int>(images.size()));
  // The first bitmap starts after the header and the directory: 13 images start at 6 + 208 = 214.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].image.width();
    const int bpp = images[i].bitsPerPixel;
    // Width and height are single bytes; 256 and above are written as 0.
    PutU8(out, size >= 256 ? 0 : size);
    PutU8(out, size >= 256 ? 0 : size);
    PutU8(out, bpp == 4 ? 16 : 0);  // colours in the palette, 0 for 256 and more
    PutU8(out, 0);
    // One colour plane, then the bits per pixel.
    PutU16(out, 1);
    PutU16(out, bpp);
    const QByteArray& dib = dibs[static_cast<qsizetype>(i)];
    PutU32(out, static_cast<std::uint32_t>(dib.size()));
    PutU32(out, offset);
    offset += static_cast<std::uint32_t>(dib.size());
  }
  for (const QByteArray& dib : dibs) out.append(dib);
  return out;
}

// Thirteen images: three depths for each of four sizes, then one 32-bit image at 128 pixels. Each
// size is rendered once and shared by its three depths.
std::vector<IcoImage> ApplicationIconImages() {
  std::vector<IcoImage> images;
  for (const int size : {16, 24, 32, 48}) {
    const QImage drawn = RenderIcon(size);
    for (const int bpp : {4, 8, 32}) images.push_back({drawn, bpp});
  }
  images.push_back({RenderIcon(128), 32});
  return images;
}

}  // namespace quensel::ui
