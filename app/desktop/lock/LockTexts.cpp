/*
 * Turns the lock's facts into what its screen says and offers, and holds the wording and the
 * weak-PIN rule beside it. These functions keep no state, and the current time comes in as an
 * argument, so the same input gives the same result.
 */
#include "app/desktop/lock/LockTexts.h"

#include <cmath>

namespace corvane::app::desktop {

// Rounds up, so 0.2 s left still reads "1 s" and 59.2 s becomes 60 and reads "1:00"; 65 s reads
// "1:05". A passed deadline gives "0 s". The limits apply before the cast, which would be
// undefined for a double too large for the integer.
QString waitCountdown(kit::Date now, kit::Date until) {
  const double left = std::ceil((until - now).count());
  // A wait is at most an hour; anything beyond a day is shown as a day.
  const long long seconds = left <= 0 ? 0 : left > 86400 ? 86400 : static_cast<long long>(left);
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The first matching case sets the status, so its order is the priority: an unreadable record, too
// many failures, a running wait, an unstored count, a message, then the plain prompt.
LockScreenSpec lockScreenSpec(const LockScreenFacts& facts) {
  LockScreenSpec spec;
  if (facts.unreadable) {
    spec.status = kUnreadableLockText;
    return spec;
  }
  // A deadline equal to `now` no longer counts as waiting.
  const bool waiting = facts.waitingUntil && *facts.waitingUntil > facts.now;
  if (facts.failures >= lock::ChatLock::kMaxFailures) {
    spec.status = QStringLiteral("Too many wrong PINs. Sign out, then sign back in to use Chat on this device.");
  } else if (waiting) {
    spec.status = QStringLiteral("Too many wrong PINs. Try again in %1.").arg(waitCountdown(facts.now, *facts.waitingUntil));
  } else if (facts.countUnstored) {
    spec.status = kCountUnstoredText;
    spec.statusIsWarning = true;
  } else if (facts.message) {
    spec.status = *facts.message;
    spec.statusIsWarning = true;
  } else if (facts.method == lock::Method::pin) {
    spec.status = QStringLiteral("Enter your Chat PIN");
  } else {
    spec.status = QStringLiteral("Your messages stay hidden until you unlock.");
  }
  // Controls are chosen apart from the status: at the failure limit there are none, whatever the
  // method. A PIN field stays present but disabled during a wait or a check.
  if (facts.failures >= lock::ChatLock::kMaxFailures) {
    spec.controls = UnlockControls::none;
  } else if (facts.method == lock::Method::pin) {
    spec.controls = UnlockControls::pinEntry;
    spec.pinEntryEnabled = !waiting && !facts.checking;
  } else {
    spec.controls = UnlockControls::ownerCheckButton;
  }
  return spec;
}

// With `left` at 1 this says "1 more try", with 3 "3 more tries"; below 1 the count is dropped.
// Results other than a wrong PIN give no message.
std::optional<QString> pinAttemptMessage(const lock::PinResult& result) {
  if (result.kind != lock::PinResult::Kind::wrong) return std::nullopt;
  if (result.left < 1) return QStringLiteral("Wrong PIN.");
  return QStringLiteral("Wrong PIN. %1 more %2 before a wait.")
      .arg(result.left)
      .arg(result.left == 1 ? QStringLiteral("try") : QStringLiteral("tries"));
}

QString ownerCheckButtonTitle(const std::optional<std::string>& biometryName) {
  return QStringLiteral("Unlock with ") +
         (biometryName ? QString::fromStdString(*biometryName) : QStringLiteral("passcode"));
}

bool isWeakPin(const QString& pin) {
  // Needed first, because `contains` is true for an empty string.
  if (pin.isEmpty()) return false;
  bool allSame = true;
  for (const QChar each : pin) allSame = allSame && each == pin.front();
  if (allSame && pin.size() == 6) return true;
  // Any unbroken stretch of either row is weak, such as "3456" or "8765"; the rows do not wrap, so
  // "8901" is not matched.
  return QStringLiteral("0123456789").contains(pin) || QStringLiteral("9876543210").contains(pin);
}

}  // namespace corvane::app::desktop
