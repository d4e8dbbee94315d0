/*
 * Runs the life of a signed-in session: it trades a browser callback or device code for tokens,
 * renews them before they expire, builds request headers from them and revokes the refresh token
 * at sign-out. The coroutines share one State and run on its serial executor, yet other operations
 * can run there whenever one of them waits. Values needed after a wait are therefore copied first,
 * and refresh and discovery check that the session or issuer is still the same before they store
 * an answer. New sign-ins end in commitSignIn, and callers that need a refresh at the same time
 * share one RefreshFlight.
 */
#include "app/kit/signin/AuthSession.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/async/Run.h"
#include "app/kit/http/FailureText.h"
#include "app/kit/http/WithTimeout.h"
#include "app/kit/signin/AuthSessionState.h"
#include "app/kit/signin/DeviceAuthorization.h"
#include "app/kit/signin/SignInLog.h"
#include "app/kit/signin/TokenAnswer.h"

// Each public operation is a task that hops onto the session's serial executor, runs one of the
// coroutines below there, and hands its outcome back to the caller's executor. The coroutines take
// the state by shared pointer: a task may outlive the session object that started it.
namespace corvane::app::kit {

using State = AuthSession::State;

namespace {

template <class T>
async::Task<T> onSession(std::shared_ptr<State> state, async::Task<T> work) {
  // Taken before the call because the evaluation order of arguments is unspecified: reading
  // state->serial among them could find the pointer already moved out.
  async::Executor& serial = state->serial;
  return async::runOn<T>(serial, std::move(work), std::move(state));
}

// The sizes are compared first since std::equal would otherwise read past a shorter `b`. The casts
// are needed because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// ---- The token endpoint.

async::Task<HTTPResponse> postTokenOn(std::shared_ptr<State> state, FormEncoding::Pairs form) {
  // The code exchange, the refresh, the device polling and postToken() share this path, so they
  // use and update the same DPoP nonce.
  HTTPRequest request = formRequest(state->endpoints.token, form, state->services.identity);
  const std::shared_ptr<const DPoPSigner> signer = state->services.dpop;
  // The proof must stay the last header, since the retry below replaces headers.back().
  if (signer) request.headers.emplace_back("DPoP", signer->proof("POST", request.url, std::nullopt, state->dpopNonce));
  // Sent as a copy, not moved, because a retry needs the request again.
  HTTPResponse response = co_await state->services.transport->send(request);
  // A 400 that brings a DPoP-Nonce is how a service asks for a proof made with its nonce. The
  // request is repeated once; a second 400 goes to the caller like any other answer.
  if (signer && response.status == 400) {
    if (auto nonce = response.header("DPoP-Nonce")) {
      state->dpopNonce = *nonce;
      // The nonce is part of the signed proof, so the old proof can't be reused.
      request.headers.back().second = signer->proof("POST", request.url, std::nullopt, state->dpopNonce);
      HTTPResponse retried = co_await state->services.transport->send(request);
      if (auto next = retried.header("DPoP-Nonce")) state->dpopNonce = *next;
      co_return retried;
    }
  }
  // Kept for the next proof, whether made here or in headersOn.
  if (auto nonce = response.header("DPoP-Nonce")) state->dpopNonce = *nonce;
  co_return response;
}

// ---- Sign-in.

async::Task<Principal> completeSignInOn(std::shared_ptr<State> state, AuthorizationRequest request,
                                        std::string callback) {
  const AuthConfiguration configuration = state->configuration();
  const std::string code = request.code(callback, configuration.issuer);
  // The service compares redirect_uri and code_verifier with the authorization request the code
  // came from, so both must be the ones that request was made with.
  FormEncoding::Pairs form{{"grant_type", "authorization_code"},        {"code", code},
                           {"redirect_uri", configuration.redirectURI}, {"code_verifier", request.codeVerifier},
                           {"client_id", configuration.clientId},       {"resource", configuration.resource}};
  HTTPResponse response = co_await postTokenOn(state, std::move(form));
  if (response.status != 200) throw authorizationError(response.status, response.body);
  // A sign-in's tokens carry only their own id token: one held from an earlier sign-in belongs to
  // another authorisation (its nonce would fail the check below, its claims may name someone else).
  const Date now = state->services.clock->now();
  TokenSet tokens = TokenAnswer::makeTokens(response.body, now, state->nextGeneration(), std::nullopt, std::nullopt);
  // The nonce ties the id token to this very request. The check stands before commitSignIn, so a
  // token that fails it never becomes the session.
  TokenAnswer::validateIDToken(tokens.idToken, request.nonce, state->configuration(), now);
  co_return state->commitSignIn(std::move(tokens));
}

async::Task<Principal> signInOn(std::shared_ptr<State> state, BrowserAuthenticating* browser, SignInOptions options) {
  const AuthConfiguration configuration = state->configuration();
  // Kept through the browser step because it holds the code verifier and the nonce that
  // completeSignInOn needs afterwards.
  AuthorizationRequest request(configuration, state->endpoints.authorization, options);
  std::string callback =
      co_await browser->authenticate(request.url, configuration.redirectURI, configuration.ephemeralBrowserSession);
  co_return co_await completeSignInOn(state, std::move(request), std::move(callback));
}

// Makes a new sign-in from the body of a token answer, as device polling delivers it. It takes a
// generation of its own and, by the two nullopts, no refresh or id token from the session held
// before.
async::Task<Principal> adoptTokensOn(std::shared_ptr<State> state, Bytes body) {
  TokenSet tokens =
      TokenAnswer::makeTokens(body, state->services.clock->now(), state->nextGeneration(), std::nullopt, std::nullopt);
  co_return state->commitSignIn(std::move(tokens));
}

async::Task<DeviceCode> startDeviceOn(std::shared_ptr<State> state) {
  std::optional<std::string> endpoint = state->endpoints.deviceAuthorization;
  // The endpoint is absent when a discovery document did not name it; the issuer's default address
  // is tried then.
  if (!endpoint) endpoint = state->configuration().defaultEndpoints().deviceAuthorization;
  async::Task<DeviceCode> asking =
      startDeviceAuthorization(state->configuration(), std::move(endpoint), state->services.transport.get(),
                               state->services.identity, state->services.monotonic.get());
  co_return co_await std::move(asking);
}

async::Task<Principal> completeDeviceOn(std::shared_ptr<State> state, DeviceCode code) {
  // Polls go through postTokenOn, so they carry the proof and nonce like other token requests. The
  // lambda shares ownership of the state for as long as polling keeps it.
  PostTokenForm post = [state](FormEncoding::Pairs form) { return postTokenOn(state, std::move(form)); };
  async::Task<HTTPResponse> polling =
      pollDeviceAuthorization(std::move(code), state->configuration(), std::move(post), state->services.timers.get(),
                              state->services.monotonic.get());
  HTTPResponse answer = co_await std::move(polling);
  co_return co_await adoptTokensOn(state, std::move(answer.body));
}

// ---- Refresh.

async::Task<TokenSet> performRefresh(std::shared_ptr<State> state, TokenSet snapshot, std::string refreshToken,
                                     std::uint64_t counter) {
  // The snapshot, refresh token and counter date from the start of the refresh; the state may hold
  // another session, or none, once the answer is in.
  const AuthConfiguration configuration = state->configuration();
  FormEncoding::Pairs form{{"grant_type", "refresh_token"},
                           {"refresh_token", refreshToken},
                           {"client_id", configuration.clientId},
                           {"resource", configuration.resource}};
  // Stays empty if the request fails in any way, which the line after the handler turns into
  // refreshUnavailable.
  std::optional<HTTPResponse> response;
  try {
    response.emplace(co_await postTokenOn(state, std::move(form)));
  } catch (...) {
    // No answer (or no proof, or cancelled by a sign-out): the tokens stay for a later try.
    qCInfo(lcKitSignIn) << "the token refresh got no answer:" << failureText(std::current_exception()).c_str();
  }
  if (!response) throw AuthError::refreshUnavailable();
  // Both the generation and the session counter must match: after a sign-out and a new sign-in
  // the generation is 1 again, and this answer belongs to the session that was signed out.
  const bool sameSession =
      state->tokens && state->tokens->generation == snapshot.generation && state->sessionCounter == counter;
  if (response->status == 200) {
    // The generation is kept, as a refresh continues the same session. A refresh answer may leave
    // out the refresh and id tokens, so the ones in hand are passed along.
    TokenSet next = TokenAnswer::makeTokens(response->body, state->services.clock->now(), snapshot.generation,
                                            refreshToken, state->tokens ? state->tokens->idToken : std::nullopt);
    // A good answer for a session that is gone must not replace the tokens of the one that
    // followed it.
    if (!sameSession) throw AuthError::accountChanged();
    state->holdRefreshed(next);
    co_return next;
  }
  if (response->status == 400 || response->status == 401) {
    const auto error = TokenAnswer::errorCode(response->body);
    // Another error code, such as "invalid_client", says nothing against the refresh token, so the
    // session stays for a later try. A 400 or 401 with no code at all ends the session just as the
    // two named codes do.
    if (error && *error != "invalid_grant" && *error != "invalid_token") throw AuthError::refreshUnavailable();
    // If another session has taken over, the waiting callers still get sessionEnded, but the new
    // session is left alone.
    if (sameSession) state->clearSession(SessionEvent::sessionEnded());
    throw AuthError::sessionEnded();
  }
  // Other statuses, a 503 for instance, leave the tokens in place.
  throw AuthError::refreshUnavailable();
}

async::Task<TokenSet> waitFor(std::shared_ptr<RefreshFlight> flight) {
  auto join = [flight](async::Completion<TokenSet> done) {
    // The flight can finish before a caller gets to join. Its waiters have been served by then, so
    // a late one must be settled at once or it would wait forever.
    if (flight->finished) {
      flight->settle(done);
    } else {
      flight->waiters.push_back(std::move(done));
    }
  };
  co_return co_await async::callback<TokenSet>(std::move(join));
}

async::Task<TokenSet> refreshOn(std::shared_ptr<State> state) {
  state->saveHeldTokens();
  // A caller that arrives during a refresh takes that refresh's outcome, success or failure, and
  // sends nothing.
  if (state->refreshTask) {
    std::shared_ptr<RefreshFlight> running = state->refreshTask;
    co_return co_await waitFor(std::move(running));
  }
  if (!state->tokens) throw AuthError::notSignedIn();
  // Without a refresh token the session lasts only as long as its access token: validTokens()
  // hands that out until the leeway is reached, then comes here and the session ends.
  if (!state->tokens->refreshToken) {
    state->clearSession(SessionEvent::sessionEnded());
    throw AuthError::sessionEnded();
  }
  auto flight = std::make_shared<RefreshFlight>();
  // There is no co_await between the test of refreshTask and this line, so two callers on the
  // serial executor can't both start a refresh.
  state->refreshTask = flight;
  auto finish = [flight](async::detail::Outcome<TokenSet> outcome) {
    // Set before the waiters are served, so that a caller joining from now on is settled directly.
    flight->finished = true;
    if (outcome.failure) {
      flight->failure = outcome.failure;
    } else {
      flight->tokens = std::move(*outcome.value);
    }
    // Moved to a local list first, so that nothing a waiter sets off can change the list while it
    // is being walked.
    auto waiters = std::move(flight->waiters);
    flight->waiters.clear();
    for (const auto& waiter : waiters) flight->settle(waiter);
  };
  // Started as a task of its own under the flight's cancellation token; the caller that started it
  // then waits like the others. The tokens are copied into the coroutine, so later changes to the
  // state don't reach it.
  async::start<TokenSet>(state->serial,
                         performRefresh(state, *state->tokens, *state->tokens->refreshToken, state->sessionCounter),
                         std::move(finish), flight->cancellation.token());

  std::optional<TokenSet> tokens;
  std::exception_ptr failure;
  // The failure is held back so that the flight is dropped on both paths. A finished flight left
  // in refreshTask would give its old outcome to later callers.
  try {
    tokens.emplace(co_await waitFor(flight));
  } catch (...) {
    failure = std::current_exception();
  }
  // Only our own flight: a sign-in or sign-out may have dropped it and a later caller started
  // another, which must stay shared (a second request would spend the same refresh token).
  if (state->refreshTask == flight) state->refreshTask.reset();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*tokens);
}

async::Task<TokenSet> validTokensOn(std::shared_ptr<State> state) {
  if (!state->tokens) throw AuthError::notSignedIn();
  state->saveHeldTokens();
  // With a leeway of 60, a token that has 61 seconds left is returned as it is, and one with
  // exactly 60 left is refreshed.
  if ((state->tokens->expiresAt - state->services.clock->now()).count() > state->refreshLeeway) {
    co_return *state->tokens;
  }
  co_return co_await refreshOn(state);
}

// ---- Headers, sign-out, configuration.

async::Task<HeaderList> headersOn(std::shared_ptr<State> state, TokenSet tokens, std::string method, std::string url) {
  const auto& signer = state->services.dpop;
  // Both conditions are needed: a token issued as Bearer is sent as Bearer even when a signer is
  // there. The proof covers the method, the URL and the access token, so these headers fit only
  // that one request.
  if (signer && equalsIgnoringCase(tokens.tokenType, "DPoP")) {
    std::string proof = signer->proof(method, url, tokens.accessToken, state->dpopNonce);
    co_return HeaderList{{"Authorization", "DPoP " + tokens.accessToken}, {"DPoP", std::move(proof)}};
  }
  co_return HeaderList{{"Authorization", "Bearer " + tokens.accessToken}};
}

// Runs detached, so it owns the transport and timers it uses and holds no State. Failures are
// logged and go no further, as nobody waits for the result.
async::Task<void> revoke(std::shared_ptr<HTTPTransport> transport, std::shared_ptr<async::TimerSource> timers,
                         HTTPRequest request) {
  try {
    async::Task<HTTPResponse> sending = transport->send(std::move(request));
    // Limited in time so that a service that never answers doesn't keep the detached task alive.
    async::Task<HTTPResponse> limited = withTimeout(10.0, std::move(sending), *timers);
    (void)co_await std::move(limited);
  } catch (...) {
    // The session is gone here whatever the service says; an unrevoked token expires by itself.
    qCInfo(lcKitSignIn) << "the refresh token was not revoked:" << failureText(std::current_exception()).c_str();
  }
}

async::Task<void> signOutOn(std::shared_ptr<State> state) {
  // Remembered first: the revocation goes to the service and client of the session being ended,
  // even when the clearing puts a waiting configuration in force.
  const std::optional<TokenSet> ended = state->tokens;
  const std::string clientId = state->configuration().clientId;
  const std::string revocation = state->endpoints.revocation;
  try {
    // Done before the revocation, so the local sign-out doesn't depend on the network.
    state->clearSession(SessionEvent::signedOut());
  } catch (...) {
    // Signed out in memory; the mark in the settings clears the store at the next start.
    qCWarning(lcKitSignIn) << "the stored tokens were not cleared at sign-out:"
                           << failureText(std::current_exception()).c_str();
  }
  if (ended && ended->refreshToken) {
    FormEncoding::Pairs form{
        {"token", *ended->refreshToken}, {"token_type_hint", "refresh_token"}, {"client_id", clientId}};
    HTTPRequest request = formRequest(revocation, form, state->services.identity);
    // Spawned on the general executor and not awaited: signOut() completes without the service's
    // answer.
    async::spawnDetached(*state->services.executor,
                         revoke(state->services.transport, state->services.timers, std::move(request)));
  }
  co_return;
}

async::Task<AuthSession::ReconfigureResult> reconfigureOn(std::shared_ptr<State> state, AuthConfiguration next) {
  const AuthConfiguration current = state->configuration();
  // DPoP can't be switched by a reconfiguration. The current value is copied in before the
  // comparison, so a difference in that flag alone counts as unchanged.
  next.useDPoP = current.useDPoP;
  if (next == current) {
    // Asking for the configuration already in force also withdraws one that was waiting for a
    // sign-out.
    state->pending.reset();
    co_return AuthSession::ReconfigureResult::unchanged;
  }
  // The held tokens depend on issuer, client and resource. If only the redirect, scopes or browser
  // flag differ, they stay usable and the change applies at once.
  const bool sameSignIn =
      next.issuer == current.issuer && next.clientId == current.clientId && next.resource == current.resource;
  if (sameSignIn || !state->tokens) {
    state->pending.reset();
    state->apply(std::move(next));
    co_return AuthSession::ReconfigureResult::applied;
  }
  // The tokens belong to the current configuration, so the new one waits until they are gone. A
  // later call replaces the one that waits.
  state->pending = std::move(next);
  co_return AuthSession::ReconfigureResult::deferredUntilSignOut;
}

async::Task<void> loadDiscoveryOn(std::shared_ptr<State> state) {
  const AuthConfiguration configuration = state->configuration();
  HTTPRequest request = discoveryRequest(configuration, state->services.identity);
  HTTPResponse response = co_await state->services.transport->send(std::move(request));
  // Endpoints of one issuer never go in force for another that was configured meanwhile.
  if (state->configuration().issuer != configuration.issuer) throw AuthError::invalidResponse("discovery");
  // applyDiscovery throws before the assignment, so a refused answer leaves the endpoints as they
  // were.
  state->endpoints = applyDiscovery(response, configuration, state->endpoints);
}

// Turns a plain function into a task for onSession. It has no wait inside, so `read` sees and
// changes the state as one step; a void `read` works too, since co_return accepts a void
// expression.
template <class T, class Read>
async::Task<T> readOn(std::shared_ptr<State> state, Read read) {
  co_return read(*state);
}

}  // namespace

AuthSession::AuthSession(AuthConfiguration configuration, Services services)
    : state_(std::make_shared<State>(std::move(configuration), std::move(services))) {}

// Gives up only this object's share of the state; tasks still running hold their own.
AuthSession::~AuthSession() = default;

// Answers at once on the caller's thread, unlike the other operations, which go through onSession.
AuthConfiguration AuthSession::configuration() const { return state_->configuration(); }

async::Task<double> AuthSession::refreshLeeway() {
  return onSession<double>(state_, readOn<double>(state_, [](State& s) { return s.refreshLeeway; }));
}

async::Task<void> AuthSession::setRefreshLeeway(double seconds) {
  return onSession<void>(state_, readOn<void>(state_, [seconds](State& s) { s.refreshLeeway = seconds; }));
}

async::Task<bool> AuthSession::isSignedIn() {
  return onSession<bool>(state_, readOn<bool>(state_, [](State& s) { return s.tokens.has_value(); }));
}

async::Task<std::optional<Principal>> AuthSession::principal() {
  return onSession<std::optional<Principal>>(state_, readOn<std::optional<Principal>>(state_, [](State& s) {
                                               return s.tokens ? s.tokens->principal() : std::nullopt;
                                             }));
}

async::Task<std::optional<TokenSet>> AuthSession::currentTokens() {
  return onSession<std::optional<TokenSet>>(state_,
                                            readOn<std::optional<TokenSet>>(state_, [](State& s) { return s.tokens; }));
}

async::Task<SessionEvents> AuthSession::events() {
  // Weak, so that an event stream someone still holds doesn't keep the session state alive.
  std::weak_ptr<State> weak = state_;
  return onSession<SessionEvents>(state_, readOn<SessionEvents>(state_, [weak](State& s) {
                                    auto queue = SessionEvents::makeQueue();
                                    const std::uint64_t id = s.nextSubscriber++;
                                    s.subscribers.emplace(id, queue);
                                    auto unsubscribe = [weak, id] {
                                      if (auto alive = weak.lock()) {
                                        // The erase is posted because the subscriber map is
                                        // changed on the serial executor. The state may go away
                                        // before the posted work runs, hence the second lock().
                                        alive->serial.post([weak, id] {
                                          if (auto still = weak.lock()) still->subscribers.erase(id);
                                        });
                                      }
                                    };
                                    return SessionEvents(std::move(queue), std::move(unsubscribe));
                                  }));
}

// For callers that run the browser step themselves: the request must be kept and passed to
// completeSignIn with the callback, as it carries the verifier and nonce.
async::Task<AuthorizationRequest> AuthSession::makeAuthorizationRequest(SignInOptions options) {
  return onSession<AuthorizationRequest>(state_, readOn<AuthorizationRequest>(state_, [options](State& s) {
                                           return AuthorizationRequest(s.configuration(), s.endpoints.authorization,
                                                                       options);
                                         }));
}

// `browser` is a bare pointer and must stay alive until the task is done.
async::Task<Principal> AuthSession::signIn(BrowserAuthenticating* browser, SignInOptions options) {
  return onSession<Principal>(state_, signInOn(state_, browser, std::move(options)));
}

async::Task<Principal> AuthSession::completeSignIn(AuthorizationRequest request, std::string callback) {
  return onSession<Principal>(state_, completeSignInOn(state_, std::move(request), std::move(callback)));
}

async::Task<TokenSet> AuthSession::validTokens() { return onSession<TokenSet>(state_, validTokensOn(state_)); }

async::Task<TokenSet> AuthSession::refresh() { return onSession<TokenSet>(state_, refreshOn(state_)); }

// Works on the tokens passed in, not on those held, so the caller normally gets them from
// validTokens() first.
async::Task<HeaderList> AuthSession::authorizationHeaders(TokenSet tokens, std::string method, std::string url) {
  return onSession<HeaderList>(state_, headersOn(state_, std::move(tokens), std::move(method), std::move(url)));
}

async::Task<void> AuthSession::updateDPoPNonce(std::optional<std::string> nonce) {
  return onSession<void>(state_, readOn<void>(state_, [nonce = std::move(nonce)](State& s) {
                           // An absent nonce keeps the last one, so a caller can pass on a
                           // response's header without testing for it.
                           if (nonce) s.dpopNonce = nonce;
                         }));
}

async::Task<void> AuthSession::signOut() { return onSession<void>(state_, signOutOn(state_)); }

async::Task<AuthSession::ReconfigureResult> AuthSession::reconfigure(AuthConfiguration configuration) {
  return onSession<ReconfigureResult>(state_, reconfigureOn(state_, std::move(configuration)));
}

async::Task<std::optional<AuthConfiguration>> AuthSession::waitingConfiguration() {
  return onSession<std::optional<AuthConfiguration>>(
      state_, readOn<std::optional<AuthConfiguration>>(state_, [](State& s) { return s.pending; }));
}

async::Task<void> AuthSession::loadDiscovery() { return onSession<void>(state_, loadDiscoveryOn(state_)); }

async::Task<AuthEndpoints> AuthSession::currentEndpoints() {
  return onSession<AuthEndpoints>(state_, readOn<AuthEndpoints>(state_, [](State& s) { return s.endpoints; }));
}

async::Task<HTTPResponse> AuthSession::postToken(FormEncoding::Pairs form) {
  return onSession<HTTPResponse>(state_, postTokenOn(state_, std::move(form)));
}

async::Task<Principal> AuthSession::adoptTokens(Bytes body) {
  return onSession<Principal>(state_, adoptTokensOn(state_, std::move(body)));
}

async::Task<DeviceCode> AuthSession::startDeviceAuthorization() {
  return onSession<DeviceCode>(state_, startDeviceOn(state_));
}

// Takes the code that startDeviceAuthorization() returned; the steps are separate so that the user
// can be shown the code in between.
async::Task<Principal> AuthSession::completeDeviceAuthorization(DeviceCode code) {
  return onSession<Principal>(state_, completeDeviceOn(state_, std::move(code)));
}

}  // namespace corvane::app::kit
