#pragma once
// The sign-in session of one audience as the application model uses it: the real one is an
// AuthSession; tests put fakes in its place.
#include <memory>
#include <optional>

#include "app/async/Task.h"
#include "app/kit/signin/AuthorizationRequest.h"
#include "app/kit/signin/SessionEvents.h"
#include "app/kit/signin/SignInAccess.h"
#include "app/kit/secrets/TokenSet.h"

namespace corvane::app::model {

class SignInSession {
 public:
  virtual ~SignInSession() = default;

  virtual async::Task<bool> isSignedIn() = 0;
  virtual async::Task<std::optional<kit::Principal>> principal() = 0;
  // A new subscription to the session's later events.
  virtual async::Task<kit::SessionEvents> events() = 0;
  // The browser sign-in; `browser` outlives the task. A closed browser fails with AuthError
  // cancelled.
  virtual async::Task<kit::Principal> signIn(kit::BrowserAuthenticating* browser, kit::SignInOptions options) = 0;
  // Never fails.
  virtual async::Task<void> signOut() = 0;
  // What the chat transport takes of the session.
  virtual std::shared_ptr<kit::SignInAccess> access() = 0;
};

}  // namespace corvane::app::model
