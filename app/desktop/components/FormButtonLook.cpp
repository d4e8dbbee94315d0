/*
 * Maps role, shape and state to colours and opacity without touching a widget, each call starting
 * from the struct's defaults.
 */
#include "app/desktop/components/FormButtonLook.h"

#include "app/look/Palette.h"

namespace corvane::app::desktop {

FormButtonLook formButtonLook(FormButtonRole role, FormButtonShape shape, bool enabled, bool pressed) {
  FormButtonLook look;
  const bool capsule = shape == FormButtonShape::capsule;
  // Disabled is tested first, so a disabled destructive button is muted and not in the danger
  // colour.
  if (!enabled) {
    look.text = look::Palette::secondaryText;
  } else if (role == FormButtonRole::destructive) {
    look.text = look::Palette::danger;
  } else {
    look.text = capsule ? look::Palette::text : look::Palette::accent;
  }
  if (capsule) {
    look.outlined = true;
    look.fill = look::Palette::surface;
    look.border = look::Palette::line;
  }
  if (pressed) look.opacity = capsule ? 0.7 : 0.6;
  return look;
}

}  // namespace corvane::app::desktop
