#pragma once
// Where a flow layout puts its children: left to right in rows, a new row when the next child would
// overflow the width, like words in a paragraph. Every child keeps its ideal size.
#include <optional>
#include <span>
#include <vector>

namespace corvane::app::desktop {

struct FlowSize {
  double width = 0;
  double height = 0;
  bool operator==(const FlowSize&) const = default;
};

struct FlowPoint {
  double x = 0;
  double y = 0;
  bool operator==(const FlowPoint&) const = default;
};

// The size the children need within `maxWidth` (unlimited when none): the widest row without its
// trailing spacing, by the rows' heights with `spacing` between them; (0, 0) without children. A
// child wraps only when it is not first in its row and would end beyond the width.
FlowSize flowSizeThatFits(std::span<const FlowSize> children, std::optional<double> maxWidth, double spacing);

// The top-leading corner of each child within the bounds starting at (minX, minY) and `width` wide;
// rows are top-aligned.
std::vector<FlowPoint> flowPlacements(std::span<const FlowSize> children, double minX, double minY, double width,
                                      double spacing);

}  // namespace corvane::app::desktop
