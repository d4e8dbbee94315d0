/*
 * Exercises what happens to a session after sign-in, with emphasis on work that overlaps a
 * sign-out or a new sign-in. Tokens are put in place either by saving them to the store before the
 * session is made, since it reads the store when it starts, or by adopting a token answer
 * directly. A held transport keeps requests open so that a test can change the session in between
 * and then answer by request index, in the order of sending. Results are checked in three places
 * that must agree: the session, the store and the event subscriptions.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/kit/http/FormEncoding.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/tests/AuthSessionFixture.h"

// The sign-in session over time: sign-out and revocation, reconfiguration, events, authorisation
// headers, discovery, and a refresh that outlives its session.
namespace corvane::app::kit {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Proofs that show what they were made for.
class FakeSigner final : public DPoPSigner {
 public:
  std::string proof(const std::string& method, const std::string& url, const std::optional<std::string>& accessToken,
                    const std::optional<std::string>& nonce) const override {
    // A missing access token or nonce shows as "-", so "POST <url> - n1" is a proof bound to no
    // access token that carries nonce n1.
    return method + " " + url + " " + accessToken.value_or("-") + " " + nonce.value_or("-");
  }
};

// The client id in force when a subscriber wakes with its next event.
async::Task<std::string> clientSeenAtNextEvent(SessionEvents* events, AuthSession* session) {
  (void)co_await events->next();
  // Read directly after the wake-up, without another suspension, so the value is the configuration
  // in force when the event arrived.
  co_return session->configuration().clientId;
}

class SessionLife : public SessionTest {
 protected:
  // Adopts a token answer without a code exchange. Nothing goes through the transport, so request
  // indexes in the tests count refreshes and revocations, not sign-ins.
  void signInWith(AuthSession& session, const std::string& subject, const std::string& refresh = "r1") {
    run(session.adoptTokens(body(tokenAnswer(accessToken(subject), R"("refresh_token":")" + refresh + "\""))));
  }
  static Bytes body(const std::string& text) { return Bytes(text.begin(), text.end()); }
};

TEST_F(SessionLife, SignOutClearsAnnouncesAndRevokesInTheBackground) {
  auto held = std::make_shared<HeldTransport>();
  // Saved before the session is made; a session already running would not pick these tokens up.
  store->save(heldTokens(*clock, 600));
  auto session = makeSession(held);
  SessionEvents events = run(session->events());
  run(session->signOut());  // returns while the revocation waits for its answer
  EXPECT_FALSE(run(session->isSignedIn()));
  EXPECT_FALSE(store->load());
  EXPECT_EQ(events.poll(), SessionEvent::signedOut());
  ASSERT_TRUE(held->waitForRequests(1));
  const HTTPRequest revocation = held->requests()[0];
  EXPECT_EQ(revocation.url, std::string(testIssuer) + "/oauth2/revoke");
  EXPECT_EQ(
      revocation.body,
      FormEncoding::encode({{"token", "r-old"}, {"token_type_hint", "refresh_token"}, {"client_id", testClient}}));
  // Unanswered, it is given up after 10 s.
  ASSERT_TRUE(timers->waitForPending(1));
  // The timeout must be registered before time moves, or the advance could pass it by. Index 0 in
  // the next check is the revocation, the one request sent.
  timers->advance(10s);
  EXPECT_TRUE(held->waitForCancellation(0));
}

TEST_F(SessionLife, SignOutWithoutARefreshTokenRevokesNothing) {
  // This session starts with an empty store and so knows no refresh token. The "r-old" saved
  // afterwards is not revoked, yet the sign-out clears the store and is announced all the same.
  auto session = makeSession();
  store->save(heldTokens(*clock, 600));  // stored after the start: a signed-out session clears it again
  SessionEvents events = run(session->events());
  run(session->signOut());
  EXPECT_FALSE(store->load());
  EXPECT_EQ(events.poll(), SessionEvent::signedOut());

  store->save(heldTokens(*clock, 600, 1, std::nullopt));
  auto noRefresh = makeSession();
  run(noRefresh->signOut());
  // Revocation runs in the background, so looking at the requests straight after `signOut` could
  // pass too early. The empty list covers both sign-outs.
  ASSERT_TRUE(pool.waitIdle()) << "a revocation would have been sent by now";
  EXPECT_TRUE(transport->requests().empty());
}

TEST_F(SessionLife, Reconfiguration) {
  store->save(heldTokens(*clock, 600));
  auto session = makeSession();
  // The answer leaves out the revocation endpoint; discovery replaces what it names and keeps the
  // default for the rest.
  transport->answer(200, R"({"issuer":"https://id.example/auth","authorization_endpoint":"https://id.example/a2",
                             "token_endpoint":"https://id.example/t2"})");
  run(session->loadDiscovery());
  const AuthEndpoints discovered = run(session->currentEndpoints());
  EXPECT_EQ(discovered.token, "https://id.example/t2");
  EXPECT_EQ(discovered.revocation, std::string(testIssuer) + "/oauth2/revoke");

  AuthConfiguration scopes = testConfiguration();
  // Same issuer and client, so the change applies while signed in and the discovered endpoints
  // stay.
  scopes.scopes = {"openid"};
  EXPECT_EQ(run(session->reconfigure(scopes)), AuthSession::ReconfigureResult::applied);
  EXPECT_EQ(session->configuration(), scopes);
  EXPECT_EQ(run(session->currentEndpoints()), discovered);

  AuthConfiguration dpopOnly = scopes;
  // A change of `useDPoP` alone counts as no change: the result is `unchanged` and the held
  // configuration keeps its old value.
  dpopOnly.useDPoP = true;
  EXPECT_EQ(run(session->reconfigure(dpopOnly)), AuthSession::ReconfigureResult::unchanged);
  EXPECT_FALSE(session->configuration().useDPoP);

  AuthConfiguration elsewhere = testConfiguration();
  // Another issuer and client cannot take over tokens issued to the present ones, so the
  // configuration waits for the sign-out.
  elsewhere.issuer = "https://other.example/auth";
  elsewhere.clientId = "client-2";
  EXPECT_EQ(run(session->reconfigure(elsewhere)), AuthSession::ReconfigureResult::deferredUntilSignOut);
  EXPECT_EQ(run(session->waitingConfiguration()), elsewhere);
  EXPECT_EQ(session->configuration(), scopes) << "still the signed-in client";

  SessionEvents events = run(session->events());
  auto seen = launch(clientSeenAtNextEvent(&events, session.get()));
  // Answers the revocation that the sign-out starts.
  transport->answer(200, "");
  run(session->signOut());
  ASSERT_TRUE(seen->wait());
  EXPECT_EQ(seen->result().value, "client-2") << "in force before the event reaches a subscriber";
  EXPECT_EQ(session->configuration(), elsewhere);
  EXPECT_FALSE(run(session->waitingConfiguration()));
  EXPECT_EQ(run(session->currentEndpoints()), elsewhere.defaultEndpoints()) << "another issuer's endpoints";
  ASSERT_TRUE(pool.waitIdle()) << "the revocation runs on after the sign-out";
  const auto sent = transport->requests();
  // The discovery request and the revocation. The latter carries the old client id as well as
  // going to the old address, although the new configuration is already in force when it is
  // checked.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].url, std::string(testIssuer) + "/oauth2/revoke") << "the revocation goes to the old service";
  EXPECT_EQ(FormEncoding::encode({{"token", "r-old"}, {"token_type_hint", "refresh_token"}, {"client_id", testClient}}),
            sent[1].body);

  EXPECT_EQ(run(session->reconfigure(testConfiguration())), AuthSession::ReconfigureResult::applied)
      << "signed out: at once";
}

TEST_F(SessionLife, EventsReachEverySubscriberFromItsSubscriptionOn) {
  auto session = makeSession();
  SessionEvents early = run(session->events());
  signInWith(*session, "user-1");
  SessionEvents late = run(session->events());
  // A subscription that is destroyed before the sign-out must not keep the event from the
  // remaining subscribers.
  auto dropped = std::make_optional(run(session->events()));
  dropped.reset();
  EXPECT_FALSE(late.poll()) << "nothing is replayed";

  // One subscriber is suspended in `next` while the other reads later with `poll`; both ways must
  // yield the same sign-out event, and the early one also has the sign-in queued in order before
  // it.
  auto waiting = launch(late.next());
  run(session->signOut());
  ASSERT_TRUE(waiting->wait());
  ASSERT_TRUE(waiting->result().value);
  EXPECT_EQ(*waiting->result().value, SessionEvent::signedOut());
  EXPECT_EQ(early.poll(), SessionEvent::signedIn(Principal{"user-1", "org-1"}));
  EXPECT_EQ(early.poll(), SessionEvent::signedOut());
  EXPECT_FALSE(early.poll());

  async::CancellationSource cancel;
  auto reading = launch(early.next(), cancel.token());
  // The reader has to be suspended in `next` before the cancellation; otherwise the test would not
  // show that a waiting reader is removed and the following event stays in the queue.
  ASSERT_TRUE(pool.waitIdle()) << "the reader waits for the next event";
  cancel.cancel();
  ASSERT_TRUE(reading->wait());
  EXPECT_TRUE(reading->result().failure);
  signInWith(*session, "user-2");
  EXPECT_EQ(early.poll(), SessionEvent::signedIn(Principal{"user-2", "org-1"}))
      << "no event lost to the cancelled read";
}

TEST_F(SessionLife, AuthorizationHeaders) {
  TokenSet tokens = heldTokens(*clock, 600);
  tokens.tokenType = "DPoP";
  auto bearer = makeSession();
  EXPECT_EQ(run(bearer->authorizationHeaders(tokens, "GET", "https://api.example/x")),
            (HeaderList{{"Authorization", "Bearer " + tokens.accessToken}}))
      << "DPoP tokens without a signer";

  // `makeSession` takes the signer as it is at the call, so the session made above stays without
  // one.
  signer = std::make_shared<FakeSigner>();
  AuthConfiguration dpop = testConfiguration();
  dpop.useDPoP = true;
  auto session = makeSession(nullptr, dpop);
  run(session->updateDPoPNonce("n1"));
  // An absent nonce leaves the earlier one in place, which is why the proof below still ends in
  // n1.
  run(session->updateDPoPNonce(std::nullopt));
  // The token type is matched without regard to case: "dpop" gets the same headers as "DPoP".
  tokens.tokenType = "dpop";
  EXPECT_EQ(run(session->authorizationHeaders(tokens, "GET", "https://api.example/x")),
            (HeaderList{{"Authorization", "DPoP " + tokens.accessToken},
                        {"DPoP", "GET https://api.example/x " + tokens.accessToken + " n1"}}));
  // The token's type decides, not the session's setup: a Bearer token gets no proof even with a
  // signer, leaving one header.
  tokens.tokenType = "Bearer";
  EXPECT_EQ(run(session->authorizationHeaders(tokens, "GET", "https://api.example/x")).size(), 1u);

  auto ignored = makeSession();  // a signer without useDPoP is not kept
  tokens.tokenType = "DPoP";
  EXPECT_EQ(run(ignored->authorizationHeaders(tokens, "GET", "https://api.example/x")).size(), 1u);
}

TEST_F(SessionLife, TokenRequestsRetryOnceWithTheServersNonce) {
  signer = std::make_shared<FakeSigner>();
  AuthConfiguration dpop = testConfiguration();
  dpop.useDPoP = true;
  auto session = makeSession(nullptr, dpop);
  // Both answers demand a nonce. The first proof has none, the retry carries n1, and the second
  // refusal goes back to the caller as a plain 400 response, not as an exception.
  transport->answer(400, R"({"error":"use_dpop_nonce"})", {{"DPoP-Nonce", "n1"}});
  transport->answer(400, R"({"error":"use_dpop_nonce"})", {{"DPoP-Nonce", "n2"}});
  EXPECT_EQ(run(session->postToken({{"grant_type", "x"}})).status, 400);
  const auto sent = transport->requests();
  ASSERT_EQ(sent.size(), 2u) << "once more, not again";
  const std::string token = std::string(testIssuer) + "/oauth2/token";
  EXPECT_EQ(sent[0].headers.back(), (std::pair<std::string, std::string>{"DPoP", "POST " + token + " - -"}));
  EXPECT_EQ(sent[1].headers.back(), (std::pair<std::string, std::string>{"DPoP", "POST " + token + " - n1"}));
  TokenSet tokens = heldTokens(*clock, 600);
  tokens.tokenType = "DPoP";
  // The n2 from the second refusal was not used for another retry, but it is remembered for the
  // next proof. The method reaches the signer as given, in lower case.
  EXPECT_EQ(run(session->authorizationHeaders(tokens, "get", "https://api.example/x"))[1].second,
            "get https://api.example/x " + tokens.accessToken + " n2");
}

TEST_F(SessionLife, DiscoveryFailuresKeepTheEndpoints) {
  auto session = makeSession();
  // Three answers that are refused alike: an issuer that differs by a trailing slash, a 404, and
  // JSON that is not an object. The token endpoint in the first must not be adopted.
  transport->answer(200, R"({"issuer":"https://id.example/auth/","token_endpoint":"https://x.example/t"})");
  transport->answer(404, "");
  transport->answer(200, "[]");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(failure(session->loadDiscovery()), AuthError::invalidResponse("discovery"));
  transport->fail();
  // A failed send is passed on as a TransportError and is not turned into an AuthError, so the
  // `failure` helper does not fit here.
  EXPECT_THROW(run(session->loadDiscovery()), TransportError);
  EXPECT_EQ(run(session->currentEndpoints()), testConfiguration().defaultEndpoints());
  EXPECT_EQ(transport->requests()[0].url, std::string(testIssuer) + "/.well-known/openid-configuration");
}

// A refresh whose answer comes after its session was signed out and another signed in (the
// generation is 1 both times) must not touch the new session.
TEST_F(SessionLife, ARefreshThatOutlivedItsSessionLeavesTheNewOneAlone) {
  for (const int status : {200, 400}) {
    // The first pass leaves user-2's tokens stored. Without the clear, the second pass would start
    // from them and the generation would count on from 1.
    store->clear();
    // The transport ignores cancellation so that the old answer still arrives after the sign-out
    // has given the refresh up.
    auto held = std::make_shared<HeldTransport>(/*ignoreCancellation=*/true);
    auto session = makeSession(held);
    signInWith(*session, "user-1");
    clock->advance(3600);
    auto refreshing = launch(session->refresh());
    ASSERT_TRUE(held->waitForRequests(1));
    run(session->signOut());
    signInWith(*session, "user-2", "r2");
    const TokenSet current = *run(session->currentTokens());
    EXPECT_EQ(current.generation, 1);

    // Index 0 is the old refresh and index 1 the revocation. A good answer comes too late for its
    // account and gives `accountChanged`; a refused one gives `sessionEnded` to its caller, but
    // must neither end nor clear user-2's session.
    held->answer(0, status, status == 200 ? tokenAnswer(accessToken("user-1")) : R"({"error":"invalid_grant"})");
    ASSERT_TRUE(refreshing->wait());
    EXPECT_EQ(authErrorOf(refreshing->result()),
              status == 200 ? AuthError::accountChanged() : AuthError::sessionEnded());
    EXPECT_EQ(run(session->currentTokens()), current) << status;
    EXPECT_EQ(store->load(), current) << status;
    ASSERT_TRUE(held->waitForRequests(2));
    held->answer(1, 200, "");  // the first sign-out's revocation
  }
}

TEST_F(SessionLife, ASignOutDuringARefreshStaysSignedOut) {
  for (const bool transportStops : {true, false}) {
    store->save(heldTokens(*clock, 10));
    // With a transport that stops, the cancelled refresh fails as `refreshUnavailable`. With one
    // that does not, the 200 arrives and is discarded as `accountChanged`. In both passes "fresh"
    // must reach neither the session nor the store.
    auto held = std::make_shared<HeldTransport>(!transportStops);
    auto session = makeSession(held);
    auto refreshing = launch(session->refresh());
    ASSERT_TRUE(held->waitForRequests(1));
    run(session->signOut());
    held->answer(0, 200, tokenAnswer("fresh"));
    ASSERT_TRUE(refreshing->wait());
    EXPECT_EQ(authErrorOf(refreshing->result()),
              transportStops ? AuthError::refreshUnavailable() : AuthError::accountChanged());
    EXPECT_FALSE(run(session->isSignedIn()));
    EXPECT_FALSE(store->load());
    ASSERT_TRUE(held->waitForRequests(2));
    held->answer(1, 200, "");
  }
}

// A caller whose refresh was dropped by a sign-in must not drop the next one when its answer
// comes: a third caller would otherwise send the same refresh token again.
TEST_F(SessionLife, ARefreshDroppedByASignInLeavesTheNextOneShared) {
  auto held = std::make_shared<HeldTransport>(/*ignoreCancellation=*/true);
  store->save(heldTokens(*clock, 10));
  auto session = makeSession(held);
  auto dropped = launch(session->refresh());
  ASSERT_TRUE(held->waitForRequests(1));
  // Signing in over a held session sends no revocation, so the next request, index 1, is the
  // second caller's refresh.
  signInWith(*session, "user-2", "r2");
  auto second = launch(session->refresh());
  ASSERT_TRUE(held->waitForRequests(2));
  // The first caller's late answer finishes its own refresh while the second is still open. Its
  // cleanup must leave the second in place for the third caller to join.
  held->answer(0, 200, tokenAnswer("stale"));
  ASSERT_TRUE(dropped->wait());
  EXPECT_EQ(authErrorOf(dropped->result()), AuthError::accountChanged());

  auto third = launch(session->refresh());
  ASSERT_TRUE(pool.waitIdle()) << "the third caller joins the refresh in flight";
  held->answer(1, 200, tokenAnswer(accessToken("user-2")));
  ASSERT_TRUE(second->wait());
  ASSERT_TRUE(third->wait());
  EXPECT_EQ(held->requests().size(), 2u);
  ASSERT_TRUE(second->result().value && third->result().value);
  EXPECT_EQ(second->result().value, third->result().value);
  // The shared refresh used r2, the token of the new sign-in, not r-old.
  EXPECT_EQ(held->requests()[1].body, FormEncoding::encode({{"grant_type", "refresh_token"},
                                                            {"refresh_token", "r2"},
                                                            {"client_id", testClient},
                                                            {"resource", "https://api.example/v1"}}));
}

// A sign-out whose store cannot be cleared still holds at the next start.
TEST_F(SessionLife, ASignOutThatCouldNotClearTheKeychainSticks) {
  // The seed and the fixture's address keep the folder apart from those of other runs.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("corvane-signout-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(folder);
  defaults = std::make_shared<UserDefaults>(folder);
  auto keychain = std::make_shared<InMemoryKeychain>();
  // Calling this again stands for a restart: a new session and token store over the same keychain
  // and defaults.
  auto open = [&] {
    AuthSession::Services services{std::make_shared<KeychainTokenStore>(keychain, "s", "a"),
                                   transport,
                                   testIdentity(),
                                   nullptr,
                                   clock,
                                   &pool,
                                   timers,
                                   defaults,
                                   "customer"};
    return std::make_unique<AuthSession>(testConfiguration(), std::move(services));
  };
  auto session = open();
  signInWith(*session, "user-1");
  SessionEvents events = run(session->events());
  // Locked after the sign-in, so the tokens are stored but cannot be removed. The sign-out still
  // takes effect in memory and is announced, and a mark in the defaults records it.
  keychain->failWith(KeychainFailure::locked);
  transport->answer(200, "");
  run(session->signOut());
  EXPECT_EQ(events.poll(), SessionEvent::signedOut());
  EXPECT_FALSE(run(session->isSignedIn()));
  keychain->clearFailure();
  EXPECT_EQ(keychain->itemCount(), 1u) << "the tokens are still stored";
  EXPECT_TRUE(defaults->hasSignedOutMark("customer"));

  // At the start the mark outweighs the stored tokens: the session begins signed out, clears the
  // keychain now that it can, and then drops the mark.
  auto restarted = open();
  EXPECT_FALSE(run(restarted->isSignedIn()));
  EXPECT_EQ(keychain->itemCount(), 0u);
  EXPECT_FALSE(defaults->hasSignedOutMark("customer"));

  // A sign-in after a sign-out that could not clear is kept at the next start.
  keychain->failWith(KeychainFailure::locked);
  run(restarted->signOut());
  keychain->clearFailure();
  // This sign-in has to lift the mark left by the failed clear, or the next start would throw
  // user-2's tokens away.
  signInWith(*restarted, "user-2");
  EXPECT_TRUE(run(open()->isSignedIn()));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvane::app::kit
