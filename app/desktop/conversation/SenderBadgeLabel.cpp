#include "app/desktop/conversation/SenderBadgeLabel.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

SenderBadgeLabel::SenderBadgeLabel(SenderBadge badge, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), title_(badgeTitle(badge)), appearance_(appearance) {
  setFont(textFont(look::TextStyle::caption2, QFont::Bold));
  appearance.follow(this, [this, symbol = badgeSymbol(badge)] {
    icon_ = symbolPixmap(symbol, appearance_.resolve(look::Palette::secondaryText), QFontMetrics(font()).height() - 2);
    update();
  });
  setAccessibleName(title_);
}

QSize SenderBadgeLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {10 + metrics.height() + 3 + metrics.horizontalAdvance(title_), metrics.height() + 2};
}

void SenderBadgeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  RoundedSurface{appearance_.resolve(look::Palette::fill), {}, RoundedSurface::kCapsule}.paint(painter, QRectF(rect()));
  const int side = QFontMetrics(font()).height() - 2;
  if (!icon_.isNull()) painter.drawPixmap(QRect(5, (height() - side) / 2, side, side), icon_);
  painter.setPen(look::Palette::secondaryText.resolve(appearance_.appearance()));
  painter.drawText(rect().adjusted(5 + side + 3, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

}  // namespace corvane::app::desktop
