#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/FormEncoding.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/kit/secrets/TokenSet.h"
#include "app/kit/secrets/TokenStore.h"
#include "app/kit/signin/AuthConfiguration.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/AuthorizationRequest.h"
#include "app/kit/signin/DPoPSigner.h"
#include "app/kit/signin/DeviceAuthorization.h"
#include "app/kit/signin/SessionEvents.h"

namespace corvane::app::kit {

class UserDefaults;

// The OpenID Connect session with one sign-in service (one audience): browser sign-in with PKCE,
// the code exchange, the tokens in a TokenStore, valid tokens and authorisation headers for every
// authorised request, one refresh at a time, the end of the session when the service refuses the
// refresh token, sign-out with revocation, and a stream of session events.
//
// An actor: every operation is a task that runs on the session's own serial executor, so its
// state is touched by one job at a time; between two waits of one operation (a send, the browser,
// a refresh in flight) others may run. Await the tasks from any executor; the result comes back
// there. Only `configuration()` is read directly, under a lock. Failures are AuthError unless said
// otherwise; the store's KeychainError and the transport's TransportError pass where noted.
class AuthSession {
 public:
  enum class ReconfigureResult { unchanged, applied, deferredUntilSignOut };

  struct Services {
    std::shared_ptr<TokenStore> store;
    std::shared_ptr<HTTPTransport> transport;
    ClientIdentity identity;
    // Kept only when the configuration has `useDPoP`; otherwise ignored.
    std::shared_ptr<const DPoPSigner> dpop;
    std::shared_ptr<const KitClock> clock;
    // The session's serial executor runs its jobs here (usually the worker pool). It must outlive
    // the session and every task the session started.
    async::Executor* executor = nullptr;
    // Timers for the revocation's 10 s limit and the device grant's waits. A sleep may still be
    // cancelled on it a moment after the task that slept has ended: the application's lives as
    // long as the application.
    std::shared_ptr<async::TimerSource> timers;
    // Where a sign-out whose store could not be cleared is remembered under `signedOutMark`, so
    // that the next start clears the stored tokens before anything else. Optional.
    std::shared_ptr<UserDefaults> defaults;
    std::string signedOutMark;
    // Measures the device grant's lifetime.
    std::shared_ptr<const MonotonicClock> monotonic = std::make_shared<const SteadyClock>();
  };

  // Restores the tokens from the store (a failure leaves the session signed out); broadcasts
  // nothing. With a signed-out mark set, clears the store first and restores nothing. Throws
  // std::invalid_argument when a service is missing, or for a mark name that is not a plain name
  // (letters, digits, ".", "-", "_") while user defaults are given.
  AuthSession(AuthConfiguration configuration, Services services);
  ~AuthSession();
  AuthSession(const AuthSession&) = delete;
  AuthSession& operator=(const AuthSession&) = delete;

  // The configuration in force; from any thread.
  AuthConfiguration configuration() const;

  // Refresh when the access token has this many seconds left, or fewer. Default 60.
  async::Task<double> refreshLeeway();
  async::Task<void> setRefreshLeeway(double seconds);

  async::Task<bool> isSignedIn();
  // The held tokens' principal; absent when signed out or the access token names no subject.
  async::Task<std::optional<Principal>> principal();
  // The held tokens as they are, without refreshing.
  async::Task<std::optional<TokenSet>> currentTokens();
  // A new subscription: every event broadcast from now on.
  async::Task<SessionEvents> events();

  // The browser sign-in request for the configuration and authorisation endpoint in force.
  async::Task<AuthorizationRequest> makeAuthorizationRequest(SignInOptions options);
  // The whole browser sign-in. The browser's own failures pass unchanged (a closed browser is
  // `cancelled`); `browser` must outlive the task.
  async::Task<Principal> signIn(BrowserAuthenticating* browser, SignInOptions options);
  // The code exchange for a callback URL of `request`: checks it, posts the code, checks the id
  // token, saves and holds the tokens, broadcasts signedIn. The callback's errors, the store's
  // and the transport's pass unchanged.
  async::Task<Principal> completeSignIn(AuthorizationRequest request, std::string callback);

  // The held tokens, refreshed first when they have `refreshLeeway` seconds or fewer left.
  // notSignedIn when signed out.
  async::Task<TokenSet> validTokens();
  // One token request at a time: callers that come while one is in flight get its outcome.
  // notSignedIn, sessionEnded (the session was ended), refreshUnavailable (try later, tokens kept),
  // accountChanged (the session changed during the request), or the store's failure.
  async::Task<TokenSet> refresh();

  // "Authorization" (and "DPoP" for DPoP tokens with a signer) for a request with `tokens`.
  async::Task<HeaderList> authorizationHeaders(TokenSet tokens, std::string method, std::string url);
  // A present nonce (an answer's "DPoP-Nonce") replaces the held one; absent changes nothing.
  async::Task<void> updateDPoPNonce(std::optional<std::string> nonce);

  // Clears the session and broadcasts signedOut; revokes the refresh token in the background.
  // Never fails; does not wait for the revocation.
  async::Task<void> signOut();

  // Puts another configuration in force (`useDPoP` stays as it is); one for another issuer,
  // client or resource waits for the next sign-out while signed in.
  async::Task<ReconfigureResult> reconfigure(AuthConfiguration configuration);
  async::Task<std::optional<AuthConfiguration>> waitingConfiguration();

  // Replaces the endpoints from the issuer's discovery document; invalidResponse "discovery" or
  // the transport's failure, endpoints kept.
  async::Task<void> loadDiscovery();
  async::Task<AuthEndpoints> currentEndpoints();

  // The token endpoint's operations, for the device authorization grant.
  // Posts a form to the token endpoint (with a DPoP proof when a signer is held); the answer,
  // whatever its status. Transport and proof failures pass unchanged.
  async::Task<HTTPResponse> postToken(FormEncoding::Pairs form);
  // Signs in with a 200 token answer's body: as the code exchange, without an id-token check.
  async::Task<Principal> adoptTokens(Bytes body);

  // The device authorization grant: asks for a device code at the device endpoint in force (or
  // the configuration's default); a refusal or an unreadable answer is authorizationFailed, the
  // transport's failures pass unchanged.
  async::Task<DeviceCode> startDeviceAuthorization();
  // Polls the token endpoint until the person has entered the code, then signs in with the answer
  // as `adoptTokens` does. Fails with authorizationFailed ("expired_token" once the code expires,
  // or the service's refusal), or async::CancelledError when the caller is cancelled.
  async::Task<Principal> completeDeviceAuthorization(DeviceCode code);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::app::kit
