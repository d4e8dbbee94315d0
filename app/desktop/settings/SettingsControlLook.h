#pragma once
// How the settings sheet's two controls look in each state: a segment of the segmented choice
// (selected: raised on the surface colour with a faint shadow) and a pill button (danger text or
// plain, dimmed while pressed). The widgets paint what these say.
#include "app/look/Color.h"

namespace corvane::app::desktop {

struct SegmentLook {
  look::DynamicColor text;
  bool filled = false;          // the rounded rectangle filled with `fill`
  look::DynamicColor fill;
  double shadowOpacity = 0;     // black, radius 2, one point down
};
SegmentLook segmentLook(bool selected);

struct PillLook {
  look::DynamicColor text;
  look::DynamicColor fill;    // the capsule
  look::DynamicColor border;  // 1 point, inside the capsule's edge
  double opacity = 1;         // of the whole button
};
PillLook pillLook(bool danger, bool pressed);

}  // namespace corvane::app::desktop
