#pragma once
// The PIN entry's rules: which characters it keeps, what it reads to assistive technology, and the
// shake of a refused PIN.
#include <QString>
#include <chrono>

namespace corvane::app::desktop {

inline constexpr int kPinLength = 6;

// The characters of `typed` that are numbers (any Unicode numeric character), the first six.
QString pinDigits(const QString& typed);

// "PIN, 3 of 6 digits".
QString pinAccessibleName(int entered);

// The shake: 350 ms, ease-in-out, across one step of its amount; the entry moves sideways by
// sin(amount × π × 4) × 10 points.
inline constexpr std::chrono::milliseconds kShakeDuration{350};
double shakeOffset(double amount);

}  // namespace corvane::app::desktop
