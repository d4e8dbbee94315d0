#include "app/desktop/components/TypeScale.h"

#include <algorithm>

#include <QGuiApplication>

namespace corvane::app::desktop {

QFont textFont(look::TextStyle style, QFont::Weight weight, bool italic) {
  QFont font = QGuiApplication::font();
  qreal points = 13;
  switch (style) {
    case look::TextStyle::body: points = 13; break;
    case look::TextStyle::callout: points = 12; break;
    case look::TextStyle::headline:
      points = 13;
      weight = std::max(weight, QFont::DemiBold);
      break;
    case look::TextStyle::subheadline: points = 11; break;
    case look::TextStyle::footnote: points = 10; break;
    case look::TextStyle::caption: points = 10; break;
    case look::TextStyle::caption2: points = 9.5; break;
    case look::TextStyle::title3: points = 15; break;
    case look::TextStyle::title2: points = 17; break;
  }
  font.setPointSizeF(points);
  font.setWeight(weight);
  font.setItalic(italic);
  return font;
}

QFont pixelFont(qreal pixels, QFont::Weight weight) {
  QFont font;
  font.setPointSizeF(pixels * 0.75);
  font.setWeight(weight);
  return font;
}

QFont scaledFont(QFont font, qreal factor) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    // Whole pixels, rounded down: the text is never larger than asked for.
    font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
  }
  return font;
}

}  // namespace corvane::app::desktop
