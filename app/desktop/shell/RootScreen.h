#pragma once
// What the main window shows for each phase of the model, and under the opening's spinner the
// connection's state while the opening waits to try again.
#include <optional>
#include <string>

#include "app/kit/http/MonotonicClock.h"
#include "app/model/AppPhase.h"
#include "app/model/OpeningRetry.h"

namespace corvane::app::desktop {

enum class RootContent { loading, signIn, home };

// The connection's state while the opening waits to try again.
struct OpeningConnection {
  std::string status;      // beside the amber dot: the countdown, or "Connecting…" during an attempt
  std::string detail;      // why the last attempt failed
  bool canTryNow = false;  // "Try now" starts the next attempt at once
  bool operator==(const OpeningConnection&) const = default;
};

struct RootScreen {
  RootContent content = RootContent::loading;
  std::optional<std::string> loadingText{};  // beside the spinner, only while opening
  std::optional<OpeningConnection> connection{};  // only while the opening waits to try again
  bool operator==(const RootScreen&) const = default;
};

// `starting` a bare spinner, `signedOut` the sign-in, `opening` the spinner with "Opening your
// chats…", `ready` the home window. While opening, a retry adds the connection's state at `now`.
RootScreen rootScreenFor(model::AppPhase phase, const std::optional<model::OpeningRetry>& retry = std::nullopt,
                         kit::MonotonicInstant now = {});

// "Not connected · trying again in N s" with the whole seconds left (at least 1) while waiting;
// "Connecting…" while the attempt runs.
OpeningConnection openingConnection(const model::OpeningRetry& retry, kit::MonotonicInstant now);

}  // namespace corvane::app::desktop
