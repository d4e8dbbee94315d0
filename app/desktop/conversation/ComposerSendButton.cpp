/*
 * Paints a round button from the symbol and urgency last given to show, the enabled state and the
 * current appearance. Pixmaps come from a cache member, so repainting with an unchanged symbol and
 * tint need not draw the symbol again.
 */
#include "app/desktop/conversation/ComposerSendButton.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/conversation/ComposerColors.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {
constexpr int kComposerSendSide = 36;
constexpr int kComposerSendSymbol = 16;
}  // namespace

ComposerSendButton::ComposerSendButton(const look::CurrentAppearance& appearance, QWidget* parent)
    : QToolButton(parent), appearance_(appearance) {
  setFixedSize(kComposerSendSide, kComposerSendSide);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
}

// Hides QWidget::show() for callers that hold this type; it changes what is drawn, not whether the
// button is visible.
void ComposerSendButton::show(std::string_view symbol, bool urgent) {
  symbol_ = std::string(symbol);
  urgent_ = urgent;
  update();
}

void ComposerSendButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  const QRectF area(rect());
  if (isEnabled()) {
    if (urgent_) {
      painter.fillPath(circle, kComposerUrgentRed);
    } else {
      // Resolved with the button's area as well as the appearance, unlike the plain fill below.
      painter.fillPath(circle, look::Palette::mineBubble.resolve(appearance_.appearance(), area));
    }
  } else {
    painter.fillPath(circle, look::Palette::fill.resolve(appearance_.appearance()));
  }
  const QColor tint = appearance_.resolve(isEnabled() ? look::Palette::mineText : look::Palette::secondaryText);
  const QPixmap symbol = symbols_.pixmap(symbol_, kComposerSendSymbol, tint, devicePixelRatioF());
  // Centres the symbol: (36 - 16) / 2 leaves 10 on each side.
  painter.drawPixmap((width() - kComposerSendSymbol) / 2, (height() - kComposerSendSymbol) / 2, symbol);
}

}  // namespace corvane::app::desktop
