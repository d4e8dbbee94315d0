/*
 * Implements the PIN entry's rules as plain functions, free of any widget.
 */
#include "app/desktop/lock/PinEntryRules.h"

#include <cmath>
#include <numbers>

namespace corvane::app::desktop {

QString pinDigits(const QString& typed) {
  QString kept;
  int count = 0;
  for (const char32_t point : typed.toUcs4()) {
    if (count == kPinLength) break;
    // Skipped characters do not count towards the six: "12-34 567" gives "123456".
    if (!QChar::isNumber(point)) continue;
    kept.append(QString::fromUcs4(&point, 1));
    ++count;
  }
  return kept;
}

QString pinAccessibleName(int entered) { return QStringLiteral("PIN, %1 of %2 digits").arg(entered).arg(kPinLength); }

// Two full swings per step: 0 at whole amounts, 10 at 0.125, -10 at 0.375.
double shakeOffset(double amount) { return std::sin(amount * std::numbers::pi * 4) * 10; }

}  // namespace corvane::app::desktop
