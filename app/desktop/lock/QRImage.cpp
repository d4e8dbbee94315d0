/*
 * Encodes a text's UTF-8 bytes with libqrencode, then paints the symbol's dark modules pixel by
 * pixel onto an image that starts out white.
 */
#include "app/desktop/lock/QRImage.h"

#include <memory>

#include <qrencode.h>

namespace corvane::app::desktop {
namespace {

// The encoder allocates its result in C, so it must go back through QRcode_free; as the
// unique_ptr's deleter this happens on each return path.
struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QImage> qrImage(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return std::nullopt;
  // Version 0: the encoder picks the smallest that holds the bytes.
  const std::unique_ptr<QRcode, QrCodeFree> code(
      QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                        QR_ECLEVEL_M));
  if (!code || code->width <= 0 || code->data == nullptr) return std::nullopt;
  const int modules = code->width;
  // The quiet zone counts on both sides: the smallest symbol, 21 modules wide, gives (21 + 8) × 8
  // = 232 pixels.
  const int side = (modules + 2 * kQrQuietModules) * kQrModulePixels;
  QImage image(side, side, QImage::Format_RGB32);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::white);
  const QRgb black = qRgb(0, 0, 0);
  for (int row = 0; row < modules; ++row) {
    for (int column = 0; column < modules; ++column) {
      // The lowest bit of each module's byte says dark.
      if ((code->data[row * modules + column] & 1U) == 0) continue;
      const int left = (column + kQrQuietModules) * kQrModulePixels;
      const int top = (row + kQrQuietModules) * kQrModulePixels;
      for (int y = top; y < top + kQrModulePixels; ++y) {
        // Format_RGB32 holds one 32-bit value per pixel, which is what lets a scan line be written
        // as QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = left; x < left + kQrModulePixels; ++x) line[x] = black;
      }
    }
  }
  return image;
}

}  // namespace corvane::app::desktop
