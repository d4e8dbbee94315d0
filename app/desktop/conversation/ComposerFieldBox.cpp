/*
 * Draws the field's background and outline from one flag: setUrgent stores it and requests a
 * repaint, and paintEvent turns it into line width and colour.
 */
#include "app/desktop/conversation/ComposerFieldBox.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/conversation/ComposerColors.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

ComposerFieldBox::ComposerFieldBox(const look::CurrentAppearance& appearance, QWidget* parent)
    : QFrame(parent), appearance_(appearance) {}

void ComposerFieldBox::setUrgent(bool urgent) {
  urgent_ = urgent;
  update();
}

void ComposerFieldBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = urgent_ ? 1.5 : 1.0;
  // A stroke is centred on its path, so each side moves in by half its width (0.75 when urgent) to
  // keep the outline inside the widget.
  const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  RoundedSurface{appearance_.resolve(look::Palette::surface),
                 QPen(urgent_ ? kComposerUrgentRed : appearance_.resolve(look::Palette::line), stroke), kFieldBoxRadius}
      .paint(painter, box);
}

}  // namespace corvane::app::desktop
