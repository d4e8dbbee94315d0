/*
 * Keeps a text and its encoded image in step: setText makes the image and asks for a repaint, and
 * paintEvent only scales it into codeRect.
 */
#include "app/desktop/lock/QRCode.h"

#include <QPainter>
#include <algorithm>
#include <utility>

#include "app/desktop/lock/QRImage.h"

namespace corvane::app::desktop {

QRCode::QRCode(QString text, QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Link code"));
  setText(text);
}

void QRCode::setText(const QString& text) {
  // A non-empty text left without an image is encoded again even when unchanged.
  if (text == text_ && (image_.has_value() || text.isEmpty())) return;
  text_ = text;
  image_ = qrImage(text_);
  update();
}

QRect QRCode::codeRect() const {
  const int side = std::min(width(), height());
  // A 300 × 200 widget gives a side of 200 at x 50, y 0.
  return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void QRCode::paintEvent(QPaintEvent* /*event*/) {
  if (!image_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(codeRect(), *image_);
}

}  // namespace corvane::app::desktop
