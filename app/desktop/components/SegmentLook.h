#pragma once
// How a segment of the segmented control looks: selected, raised on the surface colour with a
// faint shadow; otherwise its label alone in the secondary text colour. The control paints what
// this says.
#include "app/look/Color.h"

namespace corvane::app::desktop {

struct SegmentLook {
  look::DynamicColor text;
  bool filled = false;          // the rounded rectangle filled with `fill`
  look::DynamicColor fill;
  double shadowOpacity = 0;     // black, radius 2, one point down
};
SegmentLook segmentLook(bool selected);

}  // namespace corvane::app::desktop
