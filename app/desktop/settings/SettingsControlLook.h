#pragma once
// How the settings sheet's pill button looks in each state: danger text or plain, dimmed while
// pressed. The widget paints what this says.
#include "app/look/Color.h"

namespace corvane::app::desktop {

struct PillLook {
  look::DynamicColor text;
  look::DynamicColor fill;    // the capsule
  look::DynamicColor border;  // 1 point, inside the capsule's edge
  double opacity = 1;         // of the whole button
};
PillLook pillLook(bool danger, bool pressed);

}  // namespace corvane::app::desktop
