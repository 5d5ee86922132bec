#pragma once

#include <QByteArray>
#include <QImage>
#include <vector>

namespace quensel::ui {

// One image of a Windows icon file: a square bitmap at 4, 8 or 32 bits per pixel.
struct IcoImage {
  QImage image;  // drawn at its size, with alpha
  int bitsPerPixel;
};

// The icon file (.ico) holding `images` in order, each as a device-independent bitmap
// with its transparency mask: 4- and 8-bit images with a palette (pixels under half
// opacity are transparent), 32-bit images with their alpha.
QByteArray IcoFile(const std::vector<IcoImage>& images);

// The application icon's images: 16, 24, 32 and 48 pixels in 16 colours, 256 colours and
// 32-bit colour each, then 128 pixels in 32-bit colour.
std::vector<IcoImage> ApplicationIconImages();

}  // namespace quensel::ui
