/*
 * Maps the model's phase to the main window's content as a plain value. It reads no clock: the
 * caller passes `now` and asks again to move the countdown.
 */
#include "app/desktop/shell/RootScreen.h"

#include <algorithm>
#include <cmath>

namespace corvane::app::desktop {

RootScreen rootScreenFor(model::AppPhase phase, const std::optional<model::OpeningRetry>& retry,
                         kit::MonotonicInstant now) {
  switch (phase) {
    case model::AppPhase::starting: return {RootContent::loading, std::nullopt};
    case model::AppPhase::signedOut: return {RootContent::signIn, std::nullopt};
    case model::AppPhase::opening: {
      RootScreen screen{RootContent::loading, std::string("Opening your chats…")};
      if (retry) screen.connection = openingConnection(*retry, now);
      return screen;
    }
    case model::AppPhase::ready: return {RootContent::home, std::nullopt};
  }
  // Reached only by a value outside the enum's cases; the default is a bare spinner.
  return {};
}

OpeningConnection openingConnection(const model::OpeningRetry& retry, kit::MonotonicInstant now) {
  // During an attempt nextAttempt is not read.
  if (retry.attempting) return {"Connecting…", retry.sentence, false};
  // 2.3 seconds left shows 3, an overdue attempt shows 1, and anything beyond an hour shows 3600.
  const double left = std::chrono::duration<double>(retry.nextAttempt - now).count();
  // Whole seconds, rounded up, so that the count reaches 1 and never shows 0 before the attempt.
  const double seconds = std::isfinite(left) ? std::clamp(std::ceil(left), 1.0, 3600.0) : 1.0;
  return {"Not connected · trying again in " + std::to_string(static_cast<int>(seconds)) + " s", retry.sentence, true};
}

}  // namespace corvane::app::desktop
