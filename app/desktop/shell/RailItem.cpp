/*
 * Sizes and paints one rail button from its display record. The look is worked out anew at each
 * paint from the display's on state, the hover flag and the widget's enabled state, so a change to
 * one of them only has to ask for a repaint. Painting runs from back to front: backing, symbol,
 * caption, badge.
 */
#include "app/desktop/shell/RailItem.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

RailItem::RailItem(const RailItemDisplay& display, const look::CurrentAppearance& appearance, QWidget* parent)
    : QAbstractButton(parent), appearance_(appearance) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setDisplay(display);
}

void RailItem::setDisplay(const RailItemDisplay& display) {
  display_ = display;
  setAccessibleName(QString::fromStdString(display.accessibleName));
  setToolTip(QString::fromStdString(display.toolTip));
  // look() asks isEnabled(), not the display record, so the fading depends on this call as much as
  // the clicks do.
  setEnabled(display.enabled);
  // The size hint depends on whether there is a caption, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QString RailItem::badgeText() const {
  const auto text = railBadgeText(display_.count);
  return text ? QString::fromStdString(*text) : QString();
}

// 60 high with a caption, 40 without; paintEvent places its parts with the same numbers, so change
// both together.
QSize RailItem::sizeHint() const { return QSize(66, display_.label ? 10 + 22 + 4 + 16 + 8 : 10 + 22 + 8); }

void RailItem::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void RailItem::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void RailItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const RailItemLook drawn = look();
  // Set before anything is drawn, so it also fades the badge.
  painter.setOpacity(drawn.opacity);
  const QColor ink = appearance_.resolve(look::Palette::railText);
  const QRectF area(0, 0, width(), height());

  if (drawn.backing > 0) {
    RoundedSurface{look::withOpacity(ink, drawn.backing), {}, 16}.paint(painter, area);
  }
  const QColor foreground = look::withOpacity(ink, drawn.foreground);
  const QPixmap symbol = symbols_.pixmap(display_.icon, 20, foreground, kSymbolRatio);
  // The symbol is 20 high in a slot of 22, hence the 1 added to the top padding of 10.
  painter.drawPixmap(QPointF((width() - 20) / 2.0, 10 + 1), symbol);
  if (display_.label) {
    painter.setPen(foreground);
    painter.setFont(pixelFont(12, QFont::DemiBold));
    painter.drawText(QRectF(0, 10 + 22 + 4, width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(*display_.label));
  }

  const QString badge = badgeText();
  if (badge.isEmpty()) return;
  const QFont badgeFont = pixelFont(11, QFont::Bold);
  // At the least width of 18 the corner radius of 9 makes a circle; a text 15 wide gives a pill of
  // 25.
  const qreal badgeWidth = std::max<qreal>(18, QFontMetricsF(badgeFont).horizontalAdvance(badge) + 10);
  // Its top-trailing corner 6 left and 4 down of the item's.
  const QRectF shown(width() - 6 - badgeWidth, 4, badgeWidth, 18);
  RoundedSurface{appearance_.resolve(look::Palette::danger), QPen(appearance_.resolve(look::Palette::rail), 2), 9}
      .paint(painter, shown);
  painter.setPen(Qt::white);
  painter.setFont(badgeFont);
  painter.drawText(shown, Qt::AlignCenter, badge);
}

}  // namespace corvane::app::desktop
