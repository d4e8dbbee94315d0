#pragma once
// The motion of the screens: springs as easing curves for Qt's animations, and whether to move at
// all. A spring of response T and damping ζ settles (to a thousandth) in about 1.3·T; over that
// time its shape does not depend on T, so one curve per damping serves every response. Qt 6.4
// exposes no reduced-motion setting of the desktop: CORVANE_REDUCED_MOTION=1 asks for none, and
// every animated view also takes setAnimated(false) (tests do, or wait for the animation's end).
// Qt Widgets-free.
#include <QEasingCurve>

class QVariantAnimation;

namespace corvane::app::desktop {

// The springs the screens use: a section header's collapse and the "Newest messages" scroll.
inline constexpr double kSpringDamping = 0.85;
inline constexpr double kSectionSpringResponse = 0.2;
inline constexpr double kNewestSpringResponse = 0.5;
// The platform's default animation, for a scroll to a message: a quarter second, eased in and out.
inline constexpr int kDefaultAnimationMs = 250;

// The progress of a spring of damping kSpringDamping from rest at 0 to 1, at `t` in [0, 1] of its
// settling time; it overshoots 1 a little on the way, and is exactly 1 at the end.
double springProgress(double t);
QEasingCurve springCurve();
// How long a spring of `response` seconds takes to settle, in milliseconds.
int springDurationMs(double response);

// Whether the desktop or the environment asked for no motion.
bool motionReduced();

// Runs `animation` (its start and end values set) or, when not `animated`, ends it at once:
// finished() is emitted within this call, so a view settles in its end state from finished().
void runAnimation(QVariantAnimation& animation, bool animated);

}  // namespace corvane::app::desktop
