// Start-up, sign-in, opening the chat session and tearing it down.
#include <cstdio>
#include <string_view>

#include "app/async/Run.h"
#include "app/kit/http/WithTimeout.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/UserMessage.h"
#include "app/kit/signin/AuthError.h"
#include "app/model/AppModel.h"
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

void printModelDiagnostic(const char* operation, const std::exception_ptr& failure) {
  printChatLine(std::string(operation) + ": " + kit::userMessage(failure));
}

}  // namespace

async::Task<void> AppModel::start() { return runStart(anchor_, auth_); }

async::Task<void> AppModel::signIn(std::string email) { return runSignIn(anchor_, std::move(email)); }

async::Task<void> AppModel::signOut(bool removeKeys) { return runSignOut(anchor_, removeKeys); }

async::Task<void> AppModel::openSignedInSession() { return runOpenSignedIn(anchor_, auth_); }

async::Task<void> AppModel::openSession(std::string owner) { return runOpenSession(anchor_, std::move(owner)); }

async::Task<void> AppModel::runStart(std::weak_ptr<ModelAnchor> anchor, std::shared_ptr<SignInSession> auth) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  model->startWatcher();
  const bool signedIn = co_await auth->isSignedIn();
  model = alive(anchor);
  if (!model || model->auth_ != auth) co_return;
  if (signedIn) {
    co_await runOpenSignedIn(anchor, auth);
  } else if (model->phase() == Phase::starting) {
    model->setPhase(Phase::signedOut);
  }
}

async::Task<void> AppModel::watchAuthEvents(std::weak_ptr<ModelAnchor> anchor, std::shared_ptr<SignInSession> auth) {
  try {
    kit::SessionEvents events = co_await auth->events();
    while (true) {
      const kit::SessionEvent event = co_await events.next();
      AppModel* model = alive(anchor);
      if (!model) co_return;
      if (event.kind != kit::SessionEvent::Kind::signedIn) model->resetSession();
    }
  } catch (const async::CancelledError&) {
    // The audience changed, or the model went: this sign-in is no longer watched.
  }
}

async::Task<void> AppModel::runSignIn(std::weak_ptr<ModelAnchor> anchor, std::string email) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  const std::string address(trimmedSignInAddress(email));
  if (address.find('@') == std::string::npos) {
    model->notices_.error.set(kNoAddressSentence);
    co_return;
  }
  model->services_.defaults->setLastEmail(address);
  const Audience audience = audienceForEmail(address, model->services_.deployment);
  model->notices_.error.set(std::nullopt);
  if (audience != model->audience_) model->replaceAudience(audience);

  const std::shared_ptr<SignInSession> auth = model->auth_;
  const std::unique_ptr<kit::BrowserAuthenticating> browser = model->services_.makeBrowser();
  kit::SignInOptions options;
  options.loginHint = address;
  std::exception_ptr failure;
  model->signInBrowser_ = browser.get();
  try {
    (void)co_await auth->signIn(browser.get(), options);
  } catch (...) {
    failure = std::current_exception();
  }
  model = alive(anchor);
  if (model && model->signInBrowser_ == browser.get()) model->signInBrowser_ = nullptr;
  // A sign-in of an audience given up meanwhile neither reports nor opens anything.
  if (!model || model->auth_ != auth) co_return;
  if (failure) {
    if (!isCancelledSignIn(failure)) model->notices_.error.set(kit::userMessage(failure));
    co_return;
  }
  co_await runOpenSignedIn(anchor, auth);
}

async::Task<void> AppModel::runOpenSignedIn(std::weak_ptr<ModelAnchor> anchor, std::shared_ptr<SignInSession> auth) {
  const std::optional<kit::Principal> principal = co_await auth->principal();
  AppModel* model = alive(anchor);
  if (!model || model->auth_ != auth) co_return;
  if (!principal) {
    model->resetSession();
    co_return;
  }
  model->transportFor(*principal);
  co_await runOpenSession(anchor, ownerKey(model->audience_, *principal));
}

async::Task<void> AppModel::runOpenSession(std::weak_ptr<ModelAnchor> anchor, std::string owner) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  const std::uint64_t generation = model->beginScope();
  // A session still open (a sign-in while signed in) is closed, never left running unowned.
  model->closeSession();
  model->closedLinkSessions_.clear();
  // Another person's device: nothing of the last account's own state stays on screen.
  if (model->owner_ && *model->owner_ != owner) model->clearAccountState();
  model->setPhase(Phase::opening);
  model->owner_ = owner;

  const std::shared_ptr<SignInSession> auth = model->auth_;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport_;
  const std::shared_ptr<kit::DeviceStores> stores = model->services_.stores;
  const AppModelServices::SessionOpener opener = model->services_.openSession;
  std::exception_ptr failure;

  std::shared_ptr<kit::SecureStore> store;
  try {
    if (!transport) throw bridge::NativeError::state("Not open");
    std::function<std::shared_ptr<kit::SecureStore>()> openStore = [stores, owner] { return stores->open(owner); };
    store = co_await onPool(model->services_.pool, std::move(openStore));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await failOpening(anchor, generation, failure, auth);
    co_return;
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;

  const std::shared_ptr<bridge::NativeEvents> events = model->sink_->stamped(generation);
  std::shared_ptr<bridge::ChatSessionProtocol> session;
  try {
    session = co_await opener(kProduct, transport, store, events, transport, true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await failOpening(anchor, generation, failure, auth);
    co_return;
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) {
    // Reset (or opened again) while the core opened: this session was never the model's.
    session->shutdown();
    co_return;
  }

  model->session_ = session;
  model->drafts_.attach(store);
  model->socket_ = model->services_.makeSocket(session, transport);
  model->setPhase(Phase::ready);
  model->socket_->start();
  model->services_.defaults->setPushOwner(owner);
  model->restoreOutbox();
  if (model->services_.startNotifications) {
    async::spawnDetached(*model->services_.main, model->services_.startNotifications(), model->background_.token());
  }
  co_await model->refresh();
}

async::Task<void> AppModel::failOpening(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation,
                                        std::exception_ptr failure, std::shared_ptr<SignInSession> auth) {
  // An opening that failed because the sign-in ended shows nothing: the person signs in again.
  const bool signedIn = co_await auth->isSignedIn();
  AppModel* model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;
  if (!signedIn) {
    model->resetSession();
    co_return;
  }
  printModelDiagnostic("open", failure);
  model->notices_.error.set(kit::userMessage(failure));
  model->setPhase(Phase::signedOut);
}

async::Task<void> AppModel::runSignOut(std::weak_ptr<ModelAnchor> anchor, bool removeKeys) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport_;
  if (session && transport) {
    std::exception_ptr failure;
    try {
      const std::string path = kit::apiPath("/devices/{}/push", {session->deviceId()});
      // The service may be gone: the sign-out does not wait longer than this for it.
      (void)co_await kit::withTimeout(kPushRemovalSeconds, transport->send("DELETE", path, std::nullopt, ""),
                                      *model->services_.timers);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) printModelDiagnostic("push removal", failure);
    model = alive(anchor);
    if (!model) co_return;
  }

  // The push owner is forgotten, and the signed-out person's notifications stop.
  model->services_.defaults->setPushOwner(std::nullopt);
  if (model->services_.stopNotifications) model->services_.stopNotifications();

  if (removeKeys && model->owner_) {
    const std::shared_ptr<kit::DeviceStores> stores = model->services_.stores;
    const std::string owner = *model->owner_;
    std::function<void()> eraseStore = [stores, owner] { stores->erase(owner); };
    co_await onPool(model->services_.pool, std::move(eraseStore));
    model = alive(anchor);
    if (!model) co_return;
  }

  const std::shared_ptr<SignInSession> auth = model->auth_;
  co_await auth->signOut();
  model = alive(anchor);
  if (!model) co_return;
  model->services_.lock->disableLock();
  model->resetSession();
}

}  // namespace corvane::app::model
