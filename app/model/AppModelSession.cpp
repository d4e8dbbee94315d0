// Start-up, sign-in, opening the chat session and tearing it down.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/async/Run.h"
#include "app/kit/http/WithTimeout.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/UserMessage.h"
#include "app/kit/signin/AuthError.h"
#include "app/model/AppModel.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/ModelLog.h"
#include "app/model/PoolWork.h"

namespace corvane::app::model {

namespace {

constexpr double kPushRemovalSeconds = 10;
constexpr const char* kProduct = "corvane";
constexpr const char* kNoAddressSentence = "Enter your work email.";

std::string_view trimmedSignInAddress(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool isCancelledSignIn(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const kit::AuthError& error) {
    return error.kind() == kit::AuthError::Kind::cancelled;
  } catch (...) {
    return false;
  }
}

// A lifecycle step whose scope ended stops there and shows nothing: whatever ended it (a reset,
// another opening, the model's end) has taken over.
async::Task<void> endingQuietly(async::Task<void> step) {
  try {
    co_await std::move(step);
  } catch (const async::CancelledError&) {
  }
}

// What `task` threw, or null: so that a guard around it ends the caller only for its own scope.
template <class T>
async::Task<std::exception_ptr> failureOf(async::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

// The core's session of an opening. One that opened after its scope ended was never the model's:
// it is shut down here rather than left running unowned.
async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> shutDownUnlessCurrent(
    std::shared_ptr<const SessionScope> scope, async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> opening) {
  std::shared_ptr<bridge::ChatSessionProtocol> session = co_await std::move(opening);
  if (!scope->current()) session->shutdown();
  co_return session;
}

// The DELETE of the device's push registration. The service may be gone: this waits no longer than
// kPushRemovalSeconds, and a failure is printed, never thrown, so the sign-out goes on.
async::Task<void> removePushRegistration(std::shared_ptr<bridge::ChatSessionProtocol> session,
                                         std::shared_ptr<kit::ChatTransport> transport,
                                         std::shared_ptr<async::TimerSource> timers) {
  std::exception_ptr failure;
  try {
    const std::string path = kit::apiPath("/devices/{}/push", {session->deviceId()});
    (void)co_await kit::withTimeout(kPushRemovalSeconds, transport->send("DELETE", path, std::nullopt, ""), *timers);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) printChatLine("push removal: " + kit::userMessage(failure));
}

}  // namespace

async::Task<void> AppModel::start() { return endingQuietly(starting()); }

async::Task<void> AppModel::signIn(std::string email) { return endingQuietly(signingIn(std::move(email))); }

async::Task<void> AppModel::signOut(bool removeKeys) { return endingQuietly(signingOut(removeKeys)); }

async::Task<void> AppModel::openSignedInSession() { return endingQuietly(openingSignedIn(lifetime_, auth_)); }

async::Task<void> AppModel::openSession(std::string owner) { return endingQuietly(opening(std::move(owner))); }

async::Task<void> AppModel::starting() {
  // Start-up belongs to the first scope: a sign-in's opening or a reset meanwhile decides instead.
  const std::shared_ptr<SessionScope> scope = scope_;
  const std::shared_ptr<SignInSession> auth = auth_;
  startWatcher();
  const bool signedIn = co_await scope->guard(auth->isSignedIn());
  if (auth_ != auth) co_return;
  if (signedIn) {
    co_await openingSignedIn(scope, auth);
  } else if (phase() == Phase::starting) {
    setPhase(Phase::signedOut);
  }
}

async::Task<void> AppModel::watchAuthEvents(std::shared_ptr<SignInSession> auth) {
  // The watcher lives across sessions, so it waits through the model's lifetime; its own token
  // ends it when the audience changes.
  const std::shared_ptr<SessionScope> lifetime = lifetime_;
  try {
    kit::SessionEvents events = co_await lifetime->guard(auth->events());
    while (true) {
      const kit::SessionEvent event = co_await lifetime->guard(events.next());
      if (event.kind != kit::SessionEvent::Kind::signedIn) resetSession();
    }
  } catch (const async::CancelledError&) {
    // The audience changed, or the model went: this sign-in is no longer watched.
  }
}

async::Task<void> AppModel::signingIn(std::string email) {
  const std::string address(trimmedSignInAddress(email));
  if (address.find('@') == std::string::npos) {
    notices_.error.set(kNoAddressSentence);
    co_return;
  }
  services_.defaults->setLastEmail(address);
  const Audience audience = audienceForEmail(address, services_.deployment);
  notices_.error.set(std::nullopt);
  if (audience != audience_) replaceAudience(audience);

  // A person's sign-in is theirs, not a session's: a reset while the browser waits does not end it.
  const std::shared_ptr<SessionScope> lifetime = lifetime_;
  const std::shared_ptr<SignInSession> auth = auth_;
  const std::unique_ptr<kit::BrowserAuthenticating> browser = services_.makeBrowser();
  kit::SignInOptions options;
  options.loginHint = address;
  signInBrowser_ = browser.get();
  const std::exception_ptr failure = co_await lifetime->guard(failureOf(auth->signIn(browser.get(), options)));
  if (signInBrowser_ == browser.get()) signInBrowser_ = nullptr;
  // A sign-in of an audience given up meanwhile neither reports nor opens anything.
  if (auth_ != auth) co_return;
  if (failure) {
    if (!isCancelledSignIn(failure)) notices_.error.set(kit::userMessage(failure));
    co_return;
  }
  co_await openingSignedIn(lifetime, auth);
}

async::Task<void> AppModel::openingSignedIn(std::shared_ptr<const SessionScope> scope,
                                            std::shared_ptr<SignInSession> auth) {
  const std::optional<kit::Principal> principal = co_await scope->guard(auth->principal());
  if (auth_ != auth) co_return;
  if (!principal) {
    resetSession();
    co_return;
  }
  transportFor(*principal);
  co_await opening(ownerKey(audience_, *principal));
}

async::Task<void> AppModel::opening(std::string owner) {
  const std::shared_ptr<SessionScope> scope = beginScope();
  // A session still open (a sign-in while signed in) is closed, never left running unowned.
  closeSession();
  // Another person's device: nothing of the last account's own state stays on screen.
  if (owner_ && *owner_ != owner) clearAccountState();
  notices_.storeUnreadable.set(false);
  notices_.storeInUse.set(false);
  setPhase(Phase::opening);
  owner_ = owner;

  const std::shared_ptr<SignInSession> auth = auth_;
  const std::shared_ptr<kit::ChatTransport> transport = transport_;
  const std::shared_ptr<kit::DeviceStores> stores = services_.stores;
  Outcome<std::shared_ptr<kit::SecureStore>> store = std::unexpected(Failure::notOpen());
  if (transport) {
    std::function<std::shared_ptr<kit::SecureStore>()> openStore = [stores, owner] { return stores->open(owner); };
    store = co_await asOutcome(scope->guard(onPool(services_.pool, std::move(openStore))));
  }
  if (!store) {
    co_await failOpening(scope, std::move(store.error()), auth);
    co_return;
  }

  Outcome<std::shared_ptr<bridge::ChatSessionProtocol>> session =
      co_await openCoreSession(scope, transport, diskSpace_.watch(*store), auth);
  // Cancelled: its scope ended, perhaps with the model, and whatever ended it took over.
  if (!session && !session.error().shown()) co_return;
  notices_.openingRetry.set(std::nullopt);
  if (!session) {
    co_await failOpening(scope, std::move(session.error()), auth);
    co_return;
  }

  session_ = *session;
  replacedDevices_.opened(owner, session_->deviceId());
  drafts_.attach(*store);
  // Before the phase is ready: a mark of the lock in the store may lock it.
  services_.lock->attachStore(*store);
  socket_ = services_.makeSocket(session_, transport);
  notices_.roomsUnread.set(true);
  notices_.roomListFailure.set(std::nullopt);
  setPhase(Phase::ready);
  socket_->start();
  services_.defaults->setPushOwner(owner);
  restoreOutbox();
  if (services_.startNotifications) {
    async::spawnDetached(*services_.main, services_.startNotifications(), background_.token());
  }
  co_await ignoringAnswer(refresher_.run());
}

async::Task<Outcome<std::shared_ptr<bridge::ChatSessionProtocol>>> AppModel::openCoreSession(
    std::shared_ptr<SessionScope> scope, std::shared_ptr<kit::ChatTransport> transport,
    std::shared_ptr<bridge::NativeStore> store, std::shared_ptr<SignInSession> auth) {
  for (int failures = 1;; ++failures) {
    Outcome<std::shared_ptr<bridge::ChatSessionProtocol>> session =
        co_await asOutcome(scope->guard(shutDownUnlessCurrent(
            scope, services_.openSession(kProduct, transport, store, sink_->stamped(scope), transport, true))));
    if (session || !retriesOpening(session.error())) co_return session;
    // Offline at start, or the service down for a moment: the person stays signed in, sees the
    // connection's state, and the opening goes on as soon as the service answers. A sign-in that
    // ended meanwhile is for failOpening to show.
    const bool signedIn = co_await scope->guard(auth->isSignedIn());
    if (!signedIn) co_return session;
    const std::chrono::milliseconds delay = openingRetryDelay(failures);
    printChatLine("open: " + session.error().message + " (trying again in " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " s)");
    const kit::MonotonicInstant next = services_.monotonic->now() + delay;
    notices_.openingRetry.set(OpeningRetry{session.error().message, failures, next, false});
    co_await scope->guard(RetryWait::wait(retryWait_, services_.timers, delay, scope->token()));
    notices_.openingRetry.set(OpeningRetry{session.error().message, failures, next, true});
  }
}

async::Task<void> AppModel::failOpening(std::shared_ptr<const SessionScope> scope, Failure failure,
                                        std::shared_ptr<SignInSession> auth) {
  // Cancelled: its scope ended, perhaps with the model, and whatever ended it took over.
  if (!failure.shown()) co_return;
  // An opening that failed because the sign-in ended shows nothing: the person signs in again.
  const bool signedIn = co_await scope->guard(auth->isSignedIn());
  if (!signedIn) {
    resetSession();
    co_return;
  }
  printChatLine("open: " + failure.message);
  scope->show(failure);
  // A store that cannot be read would fail every opening alike: the sign-in screen offers to reset
  // the device instead.
  notices_.storeUnreadable.set(failure.kind == Failure::Kind::unreadableStore);
  // One held by another program is fine once that program lets go: the screen offers to try again.
  notices_.storeInUse.set(failure.kind == Failure::Kind::storeInUse);
  setPhase(Phase::signedOut);
}

async::Task<void> AppModel::resetDevice() { return endingQuietly(resettingDevice()); }

async::Task<void> AppModel::resettingDevice() {
  if (!notices_.storeUnreadable.get() || !owner_ || phase() != Phase::signedOut) co_return;
  // Like a sign-in, the reset is the person's: it waits through the model's lifetime, and the
  // opening after it begins its own scope.
  const std::shared_ptr<SessionScope> lifetime = lifetime_;
  const std::shared_ptr<SignInSession> auth = auth_;
  const std::shared_ptr<kit::DeviceStores> stores = services_.stores;
  const std::string owner = *owner_;
  notices_.storeUnreadable.set(false);
  notices_.error.set(std::nullopt);
  setPhase(Phase::opening);
  printChatLine("reset: this device's store is erased, and the device opens as a new one");
  // The device the store held is gone with it: it leaves the account once the new one is set up.
  replacedDevices_.replacing(owner);
  std::function<void()> eraseStore = [stores, owner] { stores->erase(owner, "store erased (reset this device)"); };
  co_await lifetime->guard(onPool(services_.pool, std::move(eraseStore)));
  co_await openingSignedIn(lifetime, auth);
}

async::Task<void> AppModel::openAgain() { return endingQuietly(openingAgain()); }

async::Task<void> AppModel::openingAgain() {
  if (!notices_.storeInUse.get() || phase() != Phase::signedOut) co_return;
  // Like a reset, the person's: it waits through the model's lifetime.
  const std::shared_ptr<SessionScope> lifetime = lifetime_;
  notices_.error.set(std::nullopt);
  co_await openingSignedIn(lifetime, auth_);
}

async::Task<void> AppModel::signingOut(bool removeKeys) {
  // Sign-out outlasts the session it ends (the sign-in's "signed out" event resets it before the
  // last steps run), so it waits through the model's lifetime.
  const std::shared_ptr<SessionScope> lifetime = lifetime_;
  if (session_ && transport_) {
    co_await lifetime->guard(removePushRegistration(session_, transport_, services_.timers));
  }

  // The push owner is forgotten, and the signed-out person's notifications stop.
  services_.defaults->setPushOwner(std::nullopt);
  if (services_.stopNotifications) services_.stopNotifications();

  if (removeKeys && owner_) {
    const std::shared_ptr<kit::DeviceStores> stores = services_.stores;
    const std::string owner = *owner_;
    std::function<void()> eraseStore = [stores, owner] { stores->erase(owner); };
    co_await lifetime->guard(onPool(services_.pool, std::move(eraseStore)));
  }

  const std::shared_ptr<SignInSession> auth = auth_;
  co_await lifetime->guard(auth->signOut());
  services_.lock->disableLock();
  resetSession();
}

}  // namespace corvane::app::model
