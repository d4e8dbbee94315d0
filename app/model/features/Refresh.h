#pragma once
// Re-reading the account's state in bulk, and the application's own life around it: the keys
// check, becoming active again, the answer to a security alert and the push registration. None of
// them shows anything in the banner: a failed refresh step prints one line and ends the refresh.
#include <cstdint>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/Failure.h"
#include "app/model/values/IsoDate.h"
#include "app/model/values/SecurityAlert.h"

namespace corvane::app::model {

class AppModel;

class Refresh {
 public:
  explicit Refresh(AppModel& model) : model_(model) {}

  // The keys state, the room list, people, preferences and flags; a log from the device's cache
  // for each room without one, all seeded in one change; the heads handed to the loader; the
  // members of direct-message rooms not loaded yet. The new list is shown with its seed logs, so
  // that it never shows a placeholder for a name the device knows, or when a step after it fails.
  // A failing read ends it with one printed line and is its answer; a people answer that does not
  // decode keeps the people and goes on. Without a session: cancelled.
  async::Task<Done> run();
  // The keys state again, then the refresh unless the device still has to be linked. A failed
  // keys read keeps the state as it is and still refreshes.
  async::Task<Done> checkKeys();
  // The application left the foreground now; the next activation measures the absence from it, on
  // the monotonic clock.
  void wentToBackground();
  // When the application left the foreground, until it becomes active again.
  const std::optional<kit::MonotonicInstant>& backgroundedAt() const { return backgroundedAt_; }
  // The socket started again (replaced and the state refreshed after more than 20 s away from
  // `backgroundedAt`, which is then forgotten), and the flags reloaded. Only while the model is ready.
  void becameActive();
  // The socket opened. Every open after the first refreshes: the socket's "hello" asks for no
  // room's messages from before the open, so what came during an outage is read through the
  // room list's heads, without the room being opened.
  void socketOpened();
  // "This wasn't me": the alert's recovery request cancelled (a failure dropped), the account
  // locked down; the new recovery key goes only to the caller. Throws NativeError state "Not open"
  // without a session, or when it ended while the request was cancelled; else the lockdown's failure.
  async::Task<std::string> answerSecurityAlert(SecurityAlert alert);
  // The device's push token recorded with the service; the status is not read, and a failure to
  // send prints one line.
  async::Task<Done> registerPush(std::string token);

  // How many refreshes began, for the diagnostics.
  std::uint64_t begun() const { return begun_; }

 private:
  AppModel& model_;
  std::uint64_t begun_ = 0;
  std::optional<kit::MonotonicInstant> backgroundedAt_;
  bool openedBefore_ = false;
};

}  // namespace corvane::app::model
