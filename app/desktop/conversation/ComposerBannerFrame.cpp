#include "app/desktop/conversation/ComposerBannerFrame.h"

#include <QPainter>
#include <QPainterPath>

#include "app/look/Palette.h"

namespace corvane::app::desktop {

ComposerBannerFrame::ComposerBannerFrame(const look::CurrentAppearance& appearance, QWidget* parent)
    : QFrame(parent), appearance_(appearance) {}

void ComposerBannerFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 12, 12);
  painter.fillPath(shape, look::Palette::fill.resolve(appearance_.appearance()));
}

}  // namespace corvane::app::desktop
