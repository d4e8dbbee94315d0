#include "app/desktop/components/TypeScale.h"

#include <algorithm>

#include <QFontDatabase>
#include <QGuiApplication>

namespace corvane::app::desktop {
namespace {

// Logical pixels as points at the reference 96 dots per inch, so that a desktop that asks for a
// larger font resolution still scales them. Whole pixels, as the shell and the lock always drew
// theirs: a label's hinted text lands on a whole size anyway, so a half size only blurs the scale.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

void setPixels(QFont& font, int pixels) { font.setPointSizeF(std::max(1, pixels) * kPointsPerPixel); }

QFont::Weight styleWeight(look::TextStyle style, QFont::Weight weight) {
  return style == look::TextStyle::headline ? std::max(weight, QFont::DemiBold) : weight;
}

}  // namespace

int textPixels(look::TextStyle style) {
  switch (style) {
    case look::TextStyle::body: return 13;
    case look::TextStyle::callout: return 12;
    case look::TextStyle::headline: return 13;
    case look::TextStyle::subheadline: return 11;
    case look::TextStyle::footnote: return 10;
    case look::TextStyle::caption: return 10;
    case look::TextStyle::caption2: return 10;
    case look::TextStyle::title3: return 15;
    case look::TextStyle::title2: return 17;
  }
  return 13;
}

QFont textFont(look::TextStyle style, QFont::Weight weight, bool italic) {
  QFont font = pixelFont(textPixels(style), styleWeight(style, weight));
  font.setItalic(italic);
  return font;
}

QFont monospacedFont(look::TextStyle style, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setPixels(font, textPixels(style));
  font.setWeight(styleWeight(style, weight));
  return font;
}

QFont pixelFont(int pixels, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  setPixels(font, pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace corvane::app::desktop
