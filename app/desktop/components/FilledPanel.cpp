/*
 * Paints a panel from stored dynamic colours, resolving them at each paint so that a repaint picks
 * up the current appearance; the setters store a colour and schedule that repaint.
 */
#include "app/desktop/components/FilledPanel.h"

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"

namespace corvane::app::desktop {

FilledPanel::FilledPanel(NotNull<const look::CurrentAppearance> appearance, const look::DynamicColor& fill,
                         QWidget* parent, qreal radius)
    : QWidget(parent), appearance_(appearance), fill_(fill), radius_(radius) {}

void FilledPanel::setFill(const look::DynamicColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void FilledPanel::setBottomLine(const look::DynamicColor& line) {
  bottomLine_ = line;
  update();
}

void FilledPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (radius_ > 0) {
    RoundedSurface(QBrush(resolved(appearance_, fill_)), std::nullopt, radius_).paint(painter, QRectF(rect()));
  } else {
    painter.fillRect(rect(), resolved(appearance_, fill_));
  }
  // Drawn last so that it lies over the fill; at height 40 it covers row 39, the lowest.
  if (bottomLine_) painter.fillRect(QRect(0, height() - 1, width(), 1), resolved(appearance_, *bottomLine_));
}

}  // namespace corvane::app::desktop
