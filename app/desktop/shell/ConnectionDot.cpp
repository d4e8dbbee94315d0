/*
 * Draws the dot from a single flag: setConnected stores it and asks for a repaint, and paintEvent
 * takes both the colour and the halo from it.
 */
#include "app/desktop/shell/ConnectionDot.h"

#include <QPainter>

#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

ConnectionDot::ConnectionDot(const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), appearance_(appearance) {
  setFixedSize(13, 13);
  repaintOnAppearanceChange(appearance, this);
}

void ConnectionDot::setConnected(bool connected) {
  connected_ = connected;
  update();
}

void ConnectionDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QColor dot = appearance_.resolve(connected_ ? look::Palette::success : look::connectingColor);
  if (connected_) {
    // The halo goes first so that the dot covers its middle: 7 wide and set in by 3, the dot
    // leaves 3 of the 13 on each side.
    painter.setBrush(look::withOpacity(dot, 0.22));
    painter.drawEllipse(QRectF(0, 0, 13, 13));
  }
  painter.setBrush(dot);
  painter.drawEllipse(QRectF(3, 3, 7, 7));
}

}  // namespace corvane::app::desktop
