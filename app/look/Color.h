#pragma once
// Colours that follow the appearance: a light and a dark 24-bit sRGB value, resolved when drawn.
#include <cstdint>

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace corvane::app::look {

// The appearance a colour is drawn in. `none` (an appearance that is neither) takes the light value.
enum class Appearance { none, light, dark };

struct DynamicColor {
  std::uint32_t light = 0;  // 0xRRGGBB
  std::uint32_t dark = 0;

  constexpr std::uint32_t value(Appearance appearance) const {
    return appearance == Appearance::dark ? dark : light;
  }
  // The opaque colour for the appearance.
  QColor resolve(Appearance appearance) const;
  bool operator==(const DynamicColor&) const = default;
};

// The opaque colour of a 24-bit sRGB value.
QColor rgbColor(std::uint32_t rgb);
// The colour at `opacity` (0 to 1) of its own alpha: an opaque colour takes `opacity` as its alpha.
QColor withOpacity(QColor color, qreal opacity);

enum class GradientDirection { topToBottom, topLeadingToBottomTrailing };

struct DynamicGradient {
  DynamicColor first;
  DynamicColor last;
  GradientDirection direction = GradientDirection::topToBottom;

  // The gradient across a rectangle, for the appearance (leading is the left edge).
  QLinearGradient resolve(Appearance appearance, const QRectF& rect) const;
  bool operator==(const DynamicGradient&) const = default;
};

}  // namespace corvane::app::look
