#include "app/desktop/components/TypeScale.h"

#include <algorithm>

namespace corvane::app::desktop {

QFont scaledFont(QFont font, qreal factor) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
  }
  return font;
}

}  // namespace corvane::app::desktop
