#include "app/desktop/conversation/MentionChipButton.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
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
  RoundedSurface{appearance_.resolve(look::Palette::surface), QPen(appearance_.resolve(look::Palette::line), 1),
                 RoundedSurface::kCapsule}
      .paint(painter, box);
}

}  // namespace corvane::app::desktop
