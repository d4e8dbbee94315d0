#include "app/desktop/conversation/MentionChipButton.h"

#include <QPainter>
#include <QPainterPath>

#include "app/look/Palette.h"

namespace corvane::app::desktop {

MentionChipButton::MentionChipButton(const look::CurrentAppearance& appearance, QWidget* parent)
    : QPushButton(parent), appearance_(appearance) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
}

void MentionChipButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.fillPath(capsule, look::Palette::surface.resolve(appearance_.appearance()));
  painter.setPen(QPen(look::Palette::line.resolve(appearance_.appearance()), 1));
  painter.drawPath(capsule);
}

}  // namespace corvane::app::desktop
