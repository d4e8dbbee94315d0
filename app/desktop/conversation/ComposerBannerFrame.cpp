/*
 * Fills the frame's whole rectangle with a rounded surface of radius 12, resolving the colour at
 * each paint through an appearance it holds by reference, which therefore has to outlive the
 * widget.
 */
#include "app/desktop/conversation/ComposerBannerFrame.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

ComposerBannerFrame::ComposerBannerFrame(const look::CurrentAppearance& appearance, QWidget* parent)
    : QFrame(parent), appearance_(appearance) {}

void ComposerBannerFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  RoundedSurface{appearance_.resolve(look::Palette::fill), {}, 12}.paint(painter, QRectF(rect()));
}

}  // namespace corvane::app::desktop
