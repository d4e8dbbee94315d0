#include "app/desktop/conversation/ComposerSendButton.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/conversation/ComposerColors.h"
#include "app/desktop/conversation/ConversationStyle.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {
constexpr int kComposerSendSide = 36;
}  // namespace

ComposerSendButton::ComposerSendButton(look::Appearance appearance, QWidget* parent)
    : QToolButton(parent), appearance_(appearance) {
  setFixedSize(kComposerSendSide, kComposerSendSide);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
}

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
      painter.fillPath(circle, look::Palette::mineBubble.resolve(appearance_, area));
    }
  } else {
    painter.fillPath(circle, look::Palette::fill.resolve(appearance_));
  }
  const QColor tint =
      isEnabled() ? look::Palette::mineText.resolve(appearance_) : look::Palette::secondaryText.resolve(appearance_);
  const QPixmap symbol = symbolPixmap(symbol_, 16, tint);
  painter.drawPixmap((width() - 16) / 2, (height() - 16) / 2, symbol);
}

}  // namespace corvane::app::desktop
