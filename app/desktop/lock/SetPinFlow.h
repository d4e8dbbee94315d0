#pragma once
// Choosing a new PIN: a first entry, refused when easy, then the same six again.
#include <QString>
#include <optional>

namespace corvane::app::desktop {

struct SetPinState {
  std::optional<QString> first;    // the first entry, kept until it is repeated
  std::optional<QString> message;  // why the last entry was refused
  int shakes = 0;
};

// The heading: "Choose a 6-digit PIN", then "Enter it again".
QString setPinHeading(const SetPinState& state);
// The explanation, or the reason of the last refusal.
QString setPinExplanation(const SetPinState& state);

// Takes six characters; answers the chosen PIN once the repetition matches.
std::optional<QString> completeSetPin(SetPinState& state, const QString& pin);

}  // namespace corvane::app::desktop
