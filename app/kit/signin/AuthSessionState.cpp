#include "app/kit/signin/AuthSessionState.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "app/kit/http/FailureText.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/kit/signin/SignInLog.h"

namespace corvane::app::kit {

void RefreshFlight::settle(const async::Completion<TokenSet>& waiter) const {
  if (failure) {
    waiter.fail(failure);
  } else {
    waiter.resolve(*tokens);
  }
}

namespace {

AuthSession::Services checked(AuthSession::Services services, bool useDPoP) {
  if (!services.store || !services.transport || !services.clock || !services.executor || !services.timers) {
    throw std::invalid_argument("a sign-in session needs a store, a transport, a clock, an executor and timers");
  }
  if (!useDPoP) services.dpop.reset();
  if (!services.defaults) services.signedOutMark.clear();
  return services;
}

}  // namespace

AuthSession::State::State(AuthConfiguration configuration, Services given)
    : current(std::move(configuration)),
      services(checked(std::move(given), current.useDPoP)),
      serial(*services.executor),
      endpoints(current.defaultEndpoints()) {
  if (services.defaults && services.defaults->hasSignedOutMark(services.signedOutMark)) {
    // The last sign-out could not clear the stored tokens: they must not sign the person back in.
    try {
      services.store->clear();
      mark(false);
    } catch (...) {
      // Still marked: the next start tries again. Signed out meanwhile.
      qCWarning(lcKitSignIn) << "the tokens of a past sign-out are still stored:"
                             << failureText(std::current_exception()).c_str();
    }
    return;
  }
  try {
    tokens = services.store->load();
  } catch (...) {
    tokens.reset();
    qCWarning(lcKitSignIn) << "the stored tokens could not be read:" << failureText(std::current_exception()).c_str();
  }
}

AuthConfiguration AuthSession::State::configuration() const {
  std::lock_guard lock(configurationLock);
  return current;
}

void AuthSession::State::setConfiguration(AuthConfiguration configuration) {
  std::lock_guard lock(configurationLock);
  current = std::move(configuration);
}

void AuthSession::State::broadcast(const SessionEvent& event) {
  for (const auto& [id, queue] : subscribers) SessionEvents::deliver(queue, event);
}

void AuthSession::State::cancelRefresh() {
  if (refreshTask) refreshTask->cancellation.cancel();
  refreshTask.reset();
}

void AuthSession::State::mark(bool signedOut) noexcept {
  if (!services.defaults) return;
  try {
    services.defaults->setSignedOutMark(services.signedOutMark, signedOut);
  } catch (...) {
    // A settings file that cannot be written changes nothing more here.
    qCWarning(lcKitSignIn) << "the sign-out mark was not written:" << failureText(std::current_exception()).c_str();
  }
}

void AuthSession::State::holdRefreshed(TokenSet next) {
  tokens = std::move(next);
  heldTokensUnsaved = true;
  saveHeldTokens();
}

void AuthSession::State::saveHeldTokens() noexcept {
  if (!heldTokensUnsaved || !tokens) return;
  try {
    services.store->save(*tokens);
    heldTokensUnsaved = false;
  } catch (...) {
    // A locked or absent keychain: the tokens stay in memory and the next use tries again.
    qCInfo(lcKitSignIn) << "the refreshed tokens were not saved yet:" << failureText(std::current_exception()).c_str();
  }
}

void AuthSession::State::clearSession(const SessionEvent& event) {
  cancelRefresh();
  tokens.reset();
  heldTokensUnsaved = false;
  ++sessionCounter;
  std::exception_ptr failure;
  try {
    services.store->clear();
  } catch (...) {
    failure = std::current_exception();
  }
  // Only a failed clear leaves tokens behind that the next start must not restore.
  if (failure) mark(true);
  if (pending) {
    AuthConfiguration next = std::move(*pending);
    pending.reset();
    apply(std::move(next));
  }
  broadcast(event);
  if (failure) std::rethrow_exception(failure);
}

void AuthSession::State::apply(AuthConfiguration configuration) {
  if (configuration.issuer != this->configuration().issuer) {
    endpoints = configuration.defaultEndpoints();
    dpopNonce.reset();
  }
  setConfiguration(std::move(configuration));
}

std::int64_t AuthSession::State::nextGeneration() const {
  if (!tokens) return 1;
  // A stored generation comes from outside: it saturates rather than overflowing.
  if (tokens->generation == std::numeric_limits<std::int64_t>::max()) return tokens->generation;
  return tokens->generation + 1;
}

Principal AuthSession::State::commitSignIn(TokenSet next) {
  auto principal = next.principal();
  if (!principal) throw AuthError::invalidResponse("access token has no subject");
  services.store->save(next);
  // Saved: a mark from an earlier sign-out must not clear these tokens at the next start.
  mark(false);
  cancelRefresh();
  ++sessionCounter;
  tokens = std::move(next);
  heldTokensUnsaved = false;
  broadcast(SessionEvent::signedIn(*principal));
  return *principal;
}

}  // namespace corvane::app::kit
