#pragma once
// How a form's button looks in each state. Its role gives its text colour: the danger colour for a
// destructive one, the muted colour while disabled. Plain, its text (and symbol) alone, in the accent
// colour, faded while pressed; a capsule, its text in the text colour on the surface colour inside a
// hairline, faded less while pressed. The button paints what this says.
#include "app/look/Color.h"

namespace corvane::app::desktop {

enum class FormButtonRole { normal, destructive };
enum class FormButtonShape { plain, capsule };

struct FormButtonLook {
  look::DynamicColor text;
  bool outlined = false;  // a capsule filled with `fill`, its 1-point `border` inside the edge
  look::DynamicColor fill;
  look::DynamicColor border;
  double opacity = 1;  // of the whole button
};
FormButtonLook formButtonLook(FormButtonRole role, FormButtonShape shape, bool enabled, bool pressed);

}  // namespace corvane::app::desktop
