/*
 * Keeps the items of a Qt layout and turns their size hints into rows. Each size query and each
 * placement reads the hints afresh and hands them, as plain sizes in item order, to the flow
 * rules, so no result is cached here. heightForWidth and setGeometry both take the margins off the
 * width first, so the height promised for a width fits the rows later placed in it.
 */
#include "app/desktop/components/FlowLayout.h"

#include <cmath>
#include <vector>

#include "app/desktop/components/FlowLayoutRules.h"

namespace corvane::app::desktop {
namespace {

std::vector<FlowSize> flowItemSizes(const QList<QLayoutItem*>& items) {
  std::vector<FlowSize> sizes;
  sizes.reserve(static_cast<std::size_t>(items.size()));
  for (const QLayoutItem* item : items) {
    const QSize hint = item->sizeHint();
    sizes.push_back({static_cast<double>(hint.width()), static_cast<double>(hint.height())});
  }
  return sizes;
}

// Rounds up, so that a fractional spacing never makes the reported size smaller than the rows:
// 60.5 becomes 61.
int ceilToInt(double value) { return static_cast<int>(std::ceil(value)); }

}  // namespace

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items. takeAt gives null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const std::vector<FlowSize> sizes = flowItemSizes(items_);
  const FlowSize size = flowSizeThatFits(sizes, width - margins.left() - margins.right(), spacing_);
  return ceilToInt(size.height) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
  const QMargins margins = contentsMargins();
  const std::vector<FlowSize> sizes = flowItemSizes(items_);
  // No width limit means no wrapping, so the height is that of the tallest item.
  const FlowSize size = flowSizeThatFits(sizes, std::nullopt, spacing_);
  return {ceilToInt(size.width) + margins.left() + margins.right(),
          ceilToInt(size.height) + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const {
  // The widest single item: anything narrower overflows.
  QSize size;
  // expandedTo grows width and height separately: hints of 80x20 and 50x30 give 80x30, which may
  // be no single item's size.
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->sizeHint());
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  const std::vector<FlowSize> sizes = flowItemSizes(items_);
  // Points come back in item order, one for each item, so the same index serves both lists below.
  const std::vector<FlowPoint> points = flowPlacements(sizes, area.x(), area.y(), area.width(), spacing_);
  for (qsizetype index = 0; index < items_.size(); ++index) {
    const FlowPoint& point = points[static_cast<std::size_t>(index)];
    items_.at(index)->setGeometry(QRect(QPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y))),
                                        items_.at(index)->sizeHint()));
  }
}

}  // namespace corvane::app::desktop
