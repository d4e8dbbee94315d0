/*
 * Computes a bubble's size and its children's places in two plain functions, which BubbleLayout
 * feeds with sizes taken from its Qt items. Both the height calculation and setGeometry measure
 * through childSizes, so the height promised for a width matches the placement at that width. The
 * size lists run parallel to items_, one entry per item, and that order must be kept.
 */
#include "app/desktop/conversation/BubbleLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

namespace corvane::app::desktop {

// Heights 20, 0 and 14 with spacing 4 give 20 + 14 + 4 = 38, as only two children have height.
// Widths 120, 300 and 50 with 200 offered give 200.
QSizeF bubbleFittingSize(std::span<const QSizeF> childSizes, std::optional<qreal> offeredWidth, qreal spacing) {
  qreal widest = 0;
  qreal height = 0;
  int withHeight = 0;
  for (const QSizeF& size : childSizes) {
    widest = std::max(widest, size.width());
    height += size.height();
    if (size.height() > 0) ++withHeight;
  }
  if (withHeight > 1) height += spacing * (withHeight - 1);
  // With no offer, infinity lets the widest child win the minimum below.
  const qreal offered = offeredWidth.value_or(std::numeric_limits<qreal>::infinity());
  return {std::min(offered, widest), height};
}

std::vector<std::optional<QRectF>> bubblePlacement(std::span<const QSizeF> childSizes, const QRectF& bounds,
                                                   qreal spacing) {
  std::vector<std::optional<QRectF>> placed(childSizes.size());
  const std::size_t count = childSizes.size();
  qreal y = bounds.top();
  for (std::size_t index = 0; index < count; ++index) {
    const QSizeF size = childSizes[index];
    // Skipping before y moves leaves no gap for the child; written as a negation, the test also
    // skips a height that is not a number.
    if (!(size.height() > 0)) continue;
    // The last child counts by index, zero-height children included.
    const bool trailing = count >= 2 && index == count - 1;
    // In bounds from 0 to 200, a last child 50 wide starts at 150. The width is not yet capped
    // here, so a child measured wider than the bounds would start left of them.
    const qreal x = trailing ? bounds.right() - size.width() : bounds.left();
    placed[index] = QRectF(x, y, std::min(bounds.width(), size.width()), size.height());
    y += size.height() + spacing;
  }
  return placed;
}

BubbleLayout::BubbleLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  // Replaces the default margins that Qt would otherwise take from the style.
  setContentsMargins(0, 0, 0, 0);
}

BubbleLayout::~BubbleLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void BubbleLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}

QLayoutItem* BubbleLayout::itemAt(int index) const {
  // Qt walks a layout by raising the index until it gets null, so an index past the end must be
  // answered this way.
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// Ownership passes to the caller; the destructor no longer deletes an item taken out here.
QLayoutItem* BubbleLayout::takeAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

int BubbleLayout::count() const { return static_cast<int>(items_.size()); }

std::vector<QSizeF> BubbleLayout::childSizes(std::optional<qreal> width) const {
  std::vector<QSizeF> sizes;
  sizes.reserve(items_.size());
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) {
      // A zero entry instead of none keeps the later indexes in step with items_.
      sizes.emplace_back(0, 0);
      continue;
    }
    const QSize hint = item->sizeHint();
    qreal childWidth = hint.width();
    if (width) childWidth = std::min(childWidth, std::max<qreal>(0, *width));
    qreal childHeight = hint.height();
    // The height is measured at the narrowed width, so wrapped text counts its extra lines.
    // Rounding down avoids measuring at more width than the child has.
    if (item->hasHeightForWidth()) childHeight = item->heightForWidth(static_cast<int>(std::floor(childWidth)));
    sizes.emplace_back(childWidth, std::max<qreal>(0, childHeight));
  }
  return sizes;
}

QSize BubbleLayout::sizeHint() const {
  const QMargins margins = contentsMargins();
  const std::vector<QSizeF> sizes = childSizes(std::nullopt);
  const QSizeF size = bubbleFittingSize(sizes, std::nullopt, spacing_);
  // Rounded up so that a fraction of a pixel is not cut off.
  return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))) +
         QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize BubbleLayout::minimumSize() const {
  const QMargins margins = contentsMargins();
  return {margins.left() + margins.right(), heightForWidth(0)};
}

int BubbleLayout::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // Margins of 8 on both sides and a width of 10 would leave -6, so the result is held at 0.
  const qreal inner = std::max(0, width - margins.left() - margins.right());
  const QSizeF size = bubbleFittingSize(childSizes(inner), inner, spacing_);
  return static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom();
}

void BubbleLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  // Read after the base call, which stores the rectangle that contentsRect takes the margins from.
  const QRectF bounds = contentsRect();
  const std::vector<QSizeF> sizes = childSizes(bounds.width());
  const std::vector<std::optional<QRectF>> placed = bubblePlacement(sizes, bounds, spacing_);
  for (std::size_t index = 0; index < items_.size(); ++index) {
    // A child without a place keeps its former geometry. The aligned rectangle rounds outward, so
    // it covers the computed one.
    if (placed[index]) items_[index]->setGeometry(placed[index]->toAlignedRect());
  }
}

}  // namespace corvane::app::desktop
