/*
 * Strips a list view down to bare rows that a delegate can paint, and tracks the pointer over
 * them.
 */
#include "app/desktop/components/PaintedList.h"

namespace corvane::app::desktop {

void setUpPaintedList(QListView& list) {
  list.setFrameShape(QFrame::NoFrame);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Adjust lays the rows out again whenever the view is resized.
  list.setResizeMode(QListView::Adjust);
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setMouseTracking(true);
  list.viewport()->setAttribute(Qt::WA_Hover);
  list.viewport()->setAutoFillBackground(false);
}

}  // namespace corvane::app::desktop
