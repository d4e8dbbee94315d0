/*
 * Danger changes only the text colour and pressing only the opacity, so the two states combine
 * freely.
 */
#include "app/desktop/settings/SettingsControlLook.h"

#include "app/look/Palette.h"

namespace corvane::app::desktop {

PillLook pillLook(bool danger, bool pressed) {
  return {danger ? look::Palette::danger : look::Palette::text, look::Palette::surface, look::Palette::line,
          pressed ? 0.7 : 1.0};
}

}  // namespace corvane::app::desktop
