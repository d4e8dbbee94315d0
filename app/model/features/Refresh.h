#pragma once
// Re-reading the account's state in bulk, and the application's own life around it: the keys
// check, becoming active again, the answer to a security alert and the push registration. None of
// them shows anything in the banner: a failed refresh step prints one line and ends the refresh;
// after a failure that passes (no answer, 5xx, 429) the refresh runs again with the opening's
// backoff, so that a list that could not be read at start is not left empty as if it were.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/async/Task.h"
#include "app/model/AccountState.h"
#include "app/model/AppModelServices.h"
#include "app/model/AppPhase.h"
#include "app/model/Failure.h"
#include "app/model/Notices.h"
#include "app/model/OpeningRetry.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"
#include "app/model/SessionSocket.h"
#include "app/model/TrackedField.h"
#include "app/model/features/FollowUps.h"
#include "app/model/features/HistoryLoader.h"
#include "app/model/features/Preferences.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/values/IsoDate.h"
#include "app/model/values/SecurityAlert.h"

namespace corvane::app::model {

class Refresh {
 public:
  // What a refresh writes and reads besides the session: the owner's own fields, read when an
  // operation begins (the socket is replaced at every opening).
  struct Parts {
    RoomDirectory& directory;
    RoomHistories& histories;
    PresenceBoard& presence;
    Notices& notices;
    const AccountState& account;
    const TrackedField<AppPhase>& phase;
    const std::shared_ptr<SessionSocket>& socket;
  };
  // The features a refresh reads again through, and where a keys state read goes.
  struct Reloads {
    HistoryLoader& loader;
    Preferences& preferences;
    FollowUps& followUps;
    RoomMembership& membership;
    std::function<void(bridge::KeysNeed)> noteKeys;
  };

  // `services` gives the main executor, the pool, the timers and the clock; it outlives this object.
  Refresh(SessionAccess access, Parts parts, Reloads reloads, const AppModelServices& services)
      : access_(access), parts_(parts), reloads_(std::move(reloads)), services_(services) {}

  // The keys state, the room list, people, preferences and flags; the device's cached page of each
  // room not seeded yet in this session (under the lines that came live); the heads handed to the
  // loader; the members of direct-message rooms not loaded yet. The new list is shown with the seed
  // logs of its first screen's rooms (the first of its order), so that the rows in view never show
  // a placeholder for a name the device knows, or when a step after it fails; the other rooms show
  // as loading until their pages join, in one change, behind it. Rooms the model listed from what
  // came for them after the read began stay listed.
  // A failing read ends it with one printed line and is its answer; a people answer that does not
  // decode keeps the people and goes on. Without a session: cancelled. After a failure that
  // passes, the refresh is run again (1 s, then doubling, at most 30 s) until one succeeds or fails
  // for good; one retry waits at a time, however many refreshes failed, and refreshes that were
  // under way together count as one failed read. A failure for good while the list is still unread
  // is kept as the reason it is not there (`roomListFailure`), until a later refresh reads it.
  async::Task<Done> run();
  // A refresh that waits to try again tries now: the network came back.
  void retryNow();
  // A new session scope began: the retries of the last one are forgotten (its scope ends them).
  void scopeBegan() { retries_ = std::make_shared<Retries>(); }
  // The keys state again, then the refresh unless the device still has to be linked. A failed
  // keys read keeps the state as it is and still refreshes.
  async::Task<Done> checkKeys();
  // The socket started again (nothing while it is connected), and the flags reloaded. Only while
  // the model is ready. A desktop application stops being the active one at every change of
  // window, and its socket keeps running meanwhile: coming back replaces nothing.
  void becameActive();
  // The socket opened. Every open after the first refreshes: the socket's "hello" asks for no
  // room's messages from before the open, so what came during an outage is read through the
  // room list's heads, without the room being opened. A refresh waiting to try again tries now.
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
  // The refreshes of one session scope that failed in a row with a failure that passes, and the
  // one wait before the next attempt. `ended` counts the attempts that ended: one that ends after
  // another that began no earlier read the service in the same state, and is no step of its own.
  struct Retries {
    int failures = 0;
    bool running = false;
    std::uint64_t ended = 0;
    std::shared_ptr<RetryWait> wait = std::make_shared<RetryWait>();
  };

  // One refresh, as `run` describes it, without the retry.
  async::Task<Done> attempt();
  // Prints the failed attempt's line; counts a failure that passes and starts the retries for it,
  // or forgets the count after a success or a failure for good. `endedBefore` is the count of
  // ended attempts when this one began: a failure that passes of an attempt that overlapped
  // another's end adds no step of the backoff (two refreshes under way fail as one read).
  void noteAttempt(const std::shared_ptr<SessionScope>& scope, const std::shared_ptr<Retries>& retries,
                   std::uint64_t endedBefore, const Done& done);
  // Waits and refreshes again while the last attempt failed with a failure that passes.
  async::Task<void> retrying(std::shared_ptr<SessionScope> scope, std::shared_ptr<Retries> retries);

  // Starts `task` in the current session's scope: it does not begin once that scope ended.
  void spawnInScope(async::Task<void> task);
  Instant now() const;

  SessionAccess access_;
  Parts parts_;
  Reloads reloads_;
  const AppModelServices& services_;
  std::uint64_t begun_ = 0;
  bool openedBefore_ = false;
  std::shared_ptr<Retries> retries_ = std::make_shared<Retries>();
};

}  // namespace corvane::app::model
