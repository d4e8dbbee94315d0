/*
 * Hides widgets at once but defers their deletion to the event loop.
 */
#include "app/desktop/components/RetireWidget.h"

#include <QLayout>
#include <QWidget>

namespace corvane::app::desktop {

void retireWidget(QWidget* widget) {
  widget->hide();
  widget->setAccessibleName({});
  widget->deleteLater();
}

void retireLayoutItems(QLayout* layout, int keep) {
  while (layout->count() > keep) {
    // takeAt() hands over the item, and later ones shift down to index keep.
    QLayoutItem* item = layout->takeAt(keep);
    if (QWidget* widget = item->widget()) retireWidget(widget);
    delete item;
  }
}

}  // namespace corvane::app::desktop
