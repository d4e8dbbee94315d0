/*
 * Turns packed 24-bit values into opaque Qt colours, and two-colour gradients into Qt gradients
 * that span a given rectangle.
 */
#include "app/look/Color.h"

#include <algorithm>

namespace corvane::app::look {

QColor rgbColor(std::uint32_t rgb) {
  return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                         static_cast<int>(rgb & 0xFFu));
}

QColor withOpacity(QColor color, qreal opacity) {
  // The opacity multiplies the alpha already there, so 0.4 and then 0.7 on an opaque colour leave
  // about 0.28. The clamp keeps the result from rising above the colour's own alpha.
  color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp<qreal>(opacity, 0, 1)));
  return color;
}

QColor DynamicColor::resolve(Appearance appearance) const { return rgbColor(value(appearance)); }

QLinearGradient DynamicGradient::resolve(Appearance appearance, const QRectF& rect) const {
  const QPointF end = direction == GradientDirection::topToBottom ? rect.bottomLeft() : rect.bottomRight();
  QLinearGradient gradient(rect.topLeft(), end);
  gradient.setColorAt(0, first.resolve(appearance));
  gradient.setColorAt(1, last.resolve(appearance));
  return gradient;
}

}  // namespace corvane::app::look
