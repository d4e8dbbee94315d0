/*
 * Turns a QImage into JPEG bytes held in memory. The crop path converts a rectangle from points to
 * pixels, cuts that part out and hands it to the scaling path, which paints it onto an opaque
 * canvas and encodes the canvas. Both answer nullopt on failure.
 */
#include "app/look/JpegImages.h"

#include <cmath>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

namespace corvane::app::look {

namespace {

constexpr int kJpegQuality = 85;
// A picture larger than this many pixels is refused rather than allocated.
constexpr qint64 kMaxJpegPixels = qint64{1} << 26;

}  // namespace

std::optional<QByteArray> jpegData(const QImage& image, int width, int height) {
  // The product is taken in 64 bits so that two large sides cannot overflow it; 8192 × 8192 is
  // exactly the limit and still passes.
  if (image.isNull() || width <= 0 || height <= 0 || qint64{width} * height > kMaxJpegPixels) return std::nullopt;
  QImage canvas(width, height, QImage::Format_RGB32);
  if (canvas.isNull()) return std::nullopt;
  // Transparent parts of the image come out black.
  canvas.fill(Qt::black);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Whole source pixels, whatever the image's device pixel ratio says.
    painter.drawImage(QRectF(0, 0, width, height), image, QRectF(0, 0, image.width(), image.height()));
  }
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(canvas)) return std::nullopt;
  return data;
}

std::optional<QByteArray> croppedJPEG(const QImage& image, int side, const QRectF& rect) {
  if (image.isNull()) return std::nullopt;
  if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
      !std::isfinite(rect.height())) {
    return std::nullopt;
  }
  const qreal scale = image.devicePixelRatio();
  const QRectF normalised = rect.normalized();
  const QRectF inPixels(normalised.x() * scale, normalised.y() * scale, normalised.width() * scale,
                        normalised.height() * scale);
  const QRectF inside = inPixels.intersected(QRectF(0, 0, image.width(), image.height()));
  if (inside.isEmpty()) return std::nullopt;
  // At a ratio of 2, x 10.25 and width 5 become pixels 20.5 to 30.5, widened here to 20 to 31.
  const QRect whole = inside.toAlignedRect();
  QImage cropped = image.copy(whole);
  if (cropped.isNull()) return std::nullopt;
  cropped.setDevicePixelRatio(1);
  return jpegData(cropped, side, side);
}

}  // namespace corvane::app::look
