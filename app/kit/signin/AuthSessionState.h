#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/SerialExecutor.h"
#include "app/kit/signin/AuthSession.h"

// The sign-in session's state and the steps its operations share; only the session's sources
// include this.
namespace corvane::app::kit {

// The refresh in flight, shared by every caller that comes while it runs. Touched only on the
// session's executor.
struct RefreshFlight {
  async::CancellationSource cancellation;
  bool finished = false;
  std::optional<TokenSet> tokens;
  std::exception_ptr failure;
  std::vector<async::Completion<TokenSet>> waiters;

  void settle(const async::Completion<TokenSet>& waiter) const;
};

struct AuthSession::State {
  State(AuthConfiguration configuration, Services services);

  // The configuration box: the only state read off the executor.
  AuthConfiguration configuration() const;
  void setConfiguration(AuthConfiguration configuration);

  // The rest belongs to the executor.
  void broadcast(const SessionEvent& event);
  // Forgets the session, puts a pending configuration in force and announces the event; then
  // throws the store's failure, if clearing it failed.
  void clearSession(const SessionEvent& event);
  void apply(AuthConfiguration configuration);
  void cancelRefresh();
  // Saves and holds new tokens of a sign-in and announces it.
  Principal commitSignIn(TokenSet tokens);
  std::int64_t nextGeneration() const;
  void mark(bool signedOut) noexcept;
  // Holds refreshed tokens. When the store cannot save them they are kept in memory all the same
  // (a rotating service has already spent the refresh token the store still has) and saved again
  // by `saveHeldTokens` at the next use of the session.
  void holdRefreshed(TokenSet next);
  void saveHeldTokens() noexcept;

  mutable std::mutex configurationLock;
  AuthConfiguration current;

  std::optional<AuthConfiguration> pending;
  Services services;
  async::SerialExecutor serial;
  AuthEndpoints endpoints;
  std::optional<TokenSet> tokens;
  std::shared_ptr<RefreshFlight> refreshTask;
  std::optional<std::string> dpopNonce;
  std::map<std::uint64_t, std::shared_ptr<SessionEvents::Queue>> subscribers;
  std::uint64_t nextSubscriber = 1;
  double refreshLeeway = 60;
  // Raised by every sign-in and every clearing and never reset (the generation starts again at 1
  // after a sign-out): a refresh saves or clears only when both still match its snapshot.
  std::uint64_t sessionCounter = 0;
  // The held tokens are newer than the store's.
  bool heldTokensUnsaved = false;
};

}  // namespace corvane::app::kit
