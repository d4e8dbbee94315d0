/*
 * Runs the two entries of a new PIN on the caller's SetPinState: whether `first` is set decides
 * the heading and the branch completeSetPin takes.
 */
#include "app/desktop/lock/SetPinFlow.h"

#include "app/desktop/lock/LockTexts.h"

namespace corvane::app::desktop {

QString setPinHeading(const SetPinState& state) {
  return state.first ? QStringLiteral("Enter it again") : QStringLiteral("Choose a 6-digit PIN");
}

QString setPinExplanation(const SetPinState& state) {
  return state.message.value_or(
      QStringLiteral("You'll enter it to open Corvane Chat on this device. It isn't your login password."));
}

std::optional<QString> completeSetPin(SetPinState& state, const QString& pin) {
  if (state.first) {
    if (pin == *state.first) return pin;
    // The first entry goes too, so the next PIN is a first entry again and passes the isWeakPin
    // check anew.
    state.first.reset();
    state.message = QStringLiteral("Those didn't match. Start again.");
    ++state.shakes;
    return std::nullopt;
  }
  if (isWeakPin(pin)) {
    state.message = QStringLiteral("That PIN is too easy to guess. Try another.");
    ++state.shakes;
    return std::nullopt;
  }
  state.first = pin;
  // Without a message, setPinExplanation falls back to its standard text.
  state.message.reset();
  return std::nullopt;
}

}  // namespace corvane::app::desktop
