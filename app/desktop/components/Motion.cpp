#include "app/desktop/components/Motion.h"

#include <cmath>

#include <QVariantAnimation>
#include <QtGlobal>

namespace corvane::app::desktop {
namespace {

// x(t) = 1 − e^(−a·t)·(cos(b·t) + (a/b)·sin(b·t)) over the settling time: a = ln(1000) brings the
// envelope to a thousandth at t = 1, and b = a·√(1−ζ²)/ζ is the damped frequency in that time.
constexpr double kEnvelope = 6.907755278982137;  // ln(1000)

double dampedFrequency() { return kEnvelope * std::sqrt(1 - kSpringDamping * kSpringDamping) / kSpringDamping; }

qreal springEasing(qreal t) { return springProgress(t); }

}  // namespace

double springProgress(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const double b = dampedFrequency();
  return 1 - std::exp(-kEnvelope * t) * (std::cos(b * t) + kEnvelope / b * std::sin(b * t));
}

QEasingCurve springCurve() {
  QEasingCurve curve;
  curve.setCustomType(springEasing);
  return curve;
}

int springDurationMs(double response) {
  // Settling time of the envelope e^(−ζ·ω0·t), ω0 = 2π/response, down to a thousandth.
  const double omega = 2 * M_PI / response;
  return static_cast<int>(std::lround(1000 * kEnvelope / (kSpringDamping * omega)));
}

bool motionReduced() {
  const QByteArray asked = qgetenv("CORVANE_REDUCED_MOTION");
  return !asked.isEmpty() && asked != "0";
}

void runAnimation(QVariantAnimation& animation, bool animated) {
  animation.stop();
  if (animated && !motionReduced()) {
    animation.start();
    return;
  }
  // A zero-length run passes the end value and finishes at once, as a full one would at its end.
  const int duration = animation.duration();
  animation.setDuration(0);
  animation.start();
  animation.setDuration(duration);
}

}  // namespace corvane::app::desktop
