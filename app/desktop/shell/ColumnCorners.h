#pragma once
// Keeps a rounded column rounded whatever it shows: a view drawn to the column's edges (the
// conversation's opaque head, list and composer) would square its corners off, so the corners are
// covered with the backdrop the column stands on. The cover is the column's next sibling, masked to
// the four corners and transparent for the mouse; it follows the column's geometry.
#include <functional>

#include <QWidget>

class QPainter;

namespace corvane::app::desktop {

class ColumnCorners final : public QWidget {
 public:
  // Paints the backdrop of the column's parent in the parent's coordinates (clipped to the corners
  // here). `column` and the cover share the parent; the cover is made after the column.
  using BackdropPainter = std::function<void(QPainter&)>;

  ColumnCorners(QWidget* column, qreal radius, BackdropPainter backdrop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followColumn();

  QWidget* column_;
  qreal radius_;
  BackdropPainter backdrop_;
};

}  // namespace corvane::app::desktop
