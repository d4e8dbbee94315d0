/*
 * Picks a segment's whole look from one flag: a shadow opacity of 0.08 when raised, none
 * otherwise.
 */
#include "app/desktop/components/SegmentLook.h"

#include "app/look/Palette.h"

namespace corvane::app::desktop {

SegmentLook segmentLook(bool selected) {
  if (selected) return {look::Palette::text, true, look::Palette::surface, 0.08};
  return {look::Palette::secondaryText, false, look::Palette::surface, 0};
}

}  // namespace corvane::app::desktop
