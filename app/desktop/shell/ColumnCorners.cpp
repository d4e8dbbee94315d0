/*
 * Lays a masked sibling over a column and paints the backdrop into its corners. The column's
 * events, seen through an event filter, drive followColumn, which matches geometry, visibility and
 * mask; paintEvent relies on that position.
 */
#include "app/desktop/shell/ColumnCorners.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <cmath>

namespace corvane::app::desktop {

ColumnCorners::ColumnCorners(QWidget* column, qreal radius, BackdropPainter backdrop)
    : QWidget(column->parentWidget()), column_(column), radius_(radius), backdrop_(std::move(backdrop)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  column_->installEventFilter(this);
  followColumn();
}

bool ColumnCorners::eventFilter(QObject* watched, QEvent* event) {
  if (watched == column_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide: followColumn(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ColumnCorners::followColumn() {
  setGeometry(column_->geometry());
  // Asks about the column's own state up to the parent, so a parent not yet shown doesn't hide the
  // cover.
  setVisible(column_->isVisibleTo(parentWidget()));
  // Only the corner squares are the cover's, so the column's own repaints elsewhere never reach it.
  const int side = static_cast<int>(std::ceil(radius_));
  const QRect area = rect();
  QRegion corners;
  corners += QRect(area.left(), area.top(), side, side);
  // QRect's right() is the last pixel inside, hence the + 1: at width 100 and side 13 the square
  // covers 87 to 99.
  corners += QRect(area.right() - side + 1, area.top(), side, side);
  corners += QRect(area.left(), area.bottom() - side + 1, side, side);
  corners += QRect(area.right() - side + 1, area.bottom() - side + 1, side, side);
  setMask(corners);
  raise();
}

void ColumnCorners::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outside;
  outside.addRect(QRectF(rect()));
  QPainterPath column;
  column.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.setClipPath(outside.subtracted(column));
  // The clip is set before this shift, so it stays in the cover's coordinates.
  painter.translate(-pos());
  backdrop_(painter);
}

}  // namespace corvane::app::desktop
