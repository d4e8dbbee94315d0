#include "app/desktop/settings/SettingsControlLook.h"

#include "app/look/Palette.h"

namespace corvane::app::desktop {

SegmentLook segmentLook(bool selected) {
  if (selected) return {look::Palette::text, true, look::Palette::surface, 0.08};
  return {look::Palette::secondaryText, false, look::Palette::surface, 0};
}

PillLook pillLook(bool danger, bool pressed) {
  return {danger ? look::Palette::danger : look::Palette::text, look::Palette::surface, look::Palette::line,
          pressed ? 0.7 : 1.0};
}

}  // namespace corvane::app::desktop
