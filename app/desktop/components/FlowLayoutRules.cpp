/*
 * Both functions walk the children once with the same wrapping test, one adding up the size and
 * the other recording corners. A change to the test in one must be made in the other, or the
 * measured height no longer matches the placed rows.
 */
#include "app/desktop/components/FlowLayoutRules.h"

#include <algorithm>
#include <limits>

namespace corvane::app::desktop {

FlowSize flowSizeThatFits(std::span<const FlowSize> children, std::optional<double> maxWidth, double spacing) {
  const double limit = maxWidth.value_or(std::numeric_limits<double>::infinity());
  double x = 0;
  double y = 0;
  double rowHeight = 0;
  double width = 0;
  for (const FlowSize& child : children) {
    // With widths 40, 40, 40, spacing 8 and limit 90, the second child ends at 88 and stays; the
    // third would end at 136 and wraps.
    if (x > 0 && x + child.width > limit) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    x += child.width + spacing;
    rowHeight = std::max(rowHeight, child.height);
    width = std::max(width, x - spacing);
  }
  return {width, y + rowHeight};
}

std::vector<FlowPoint> flowPlacements(std::span<const FlowSize> children, double minX, double minY, double width,
                                      double spacing) {
  std::vector<FlowPoint> points;
  points.reserve(children.size());
  const double maxX = minX + width;
  double x = minX;
  double y = minY;
  double rowHeight = 0;
  for (const FlowSize& child : children) {
    if (x > minX && x + child.width > maxX) {
      x = minX;
      y += rowHeight + spacing;
      rowHeight = 0;
    }
    points.push_back({x, y});
    rowHeight = std::max(rowHeight, child.height);
    x += child.width + spacing;
  }
  return points;
}

}  // namespace corvane::app::desktop
