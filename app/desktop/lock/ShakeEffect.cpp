/*
 * Animates an amount from one whole count to the next and emits moved at each step, the cue to
 * read offset() again.
 */
#include "app/desktop/lock/ShakeEffect.h"

#include "app/desktop/lock/PinEntryRules.h"

namespace corvane::app::desktop {

ShakeEffect::ShakeEffect(QObject* parent) : QObject(parent) {
  animation_.setDuration(static_cast<int>(kShakeDuration.count()));
  animation_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    amount_ = value.toDouble();
    emit moved();
  });
  connect(&animation_, &QVariantAnimation::finished, this, [this] {
    amount_ = shakes_;
    emit moved();
  });
}

void ShakeEffect::shake() {
  animation_.stop();
  ++shakes_;
  // Starts from the whole count even when the last shake was cut short: stopped at 1.4, the third
  // still runs from 2 to 3.
  animation_.setStartValue(static_cast<double>(shakes_ - 1));
  animation_.setEndValue(static_cast<double>(shakes_));
  animation_.start();
}

double ShakeEffect::offset() const { return shakeOffset(amount_); }

}  // namespace corvane::app::desktop
