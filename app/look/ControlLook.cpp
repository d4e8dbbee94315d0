/*
 * Works out control colours by resolving palette entries for an appearance and then adjusting them
 * for the control's state. Nothing is kept between calls, so a result holds only for the arguments
 * it was made with.
 */
#include "app/look/ControlLook.h"

#include "app/look/Palette.h"

namespace corvane::app::look {
QColor scrollHandleColor(Appearance appearance, bool active) {
  return withOpacity(Palette::text.resolve(appearance), active ? 0.45f : 0.25f);
}

QColor focusRingColor(Appearance appearance) { return Palette::accent.resolve(appearance); }

FocusRingChange focusRingChange(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: return FocusRingChange::show;
    case Qt::ActiveWindowFocusReason: return FocusRingChange::keep;
    default: return FocusRingChange::hide;
  }
}

ButtonColors buttonColors(Appearance appearance, ButtonRole role, ButtonState state) {
  if (role == ButtonRole::primary || role == ButtonRole::destructivePrimary) {
    const bool danger = role == ButtonRole::destructivePrimary;
    QColor fill = (danger ? Palette::danger : Palette::accent).resolve(appearance);
    // The factors are percentages: lighter(110) multiplies the brightness by 1.1 and darker(108)
    // divides it by 1.08. A state has one value, so at most one of these three adjustments
    // applies.
    if (state == ButtonState::hovered) fill = appearance == Appearance::dark ? fill.lighter(110) : fill.darker(108);
    if (state == ButtonState::pressed) fill = appearance == Appearance::dark ? fill.lighter(118) : fill.darker(120);
    // The fill drops to 40 percent and the ink below to 70, so the label of a disabled button
    // fades less than its background.
    if (state == ButtonState::disabled) fill = withOpacity(fill, 0.4f);
    // The light accent (or danger) of the dark appearance takes dark text; white on it would not read.
    const QColor ink = appearance == Appearance::dark ? Palette::text.resolve(Appearance::light) : QColor(Qt::white);
    return {fill, QColor(Qt::transparent), state == ButtonState::disabled ? withOpacity(ink, 0.7f) : ink};
  }
  QColor fill = Palette::fill.resolve(appearance);
  if (state == ButtonState::hovered) fill = Palette::field.resolve(appearance);
  // This is the same palette entry as the border returned below, so the outline merges into the
  // fill while the button is pressed.
  if (state == ButtonState::pressed) fill = Palette::line.resolve(appearance);
  QColor text = state == ButtonState::disabled ? Palette::tertiaryText.resolve(appearance)
                                               : Palette::text.resolve(appearance);
  // A disabled destructive button skips this and keeps the tertiary text, the same as a disabled
  // plain one.
  if (role == ButtonRole::destructive && state != ButtonState::disabled) {
    // The light danger red reads on the darker fills of a hovered or pressed button only a shade darker.
    text = Palette::danger.resolve(appearance);
    if (appearance == Appearance::light && state != ButtonState::normal) text = text.darker(110);
  }
  return {fill, Palette::line.resolve(appearance), text};
}

}  // namespace corvane::app::look
