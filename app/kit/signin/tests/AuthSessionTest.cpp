/*
 * Covers how a session obtains tokens and keeps them valid. The sign-in tests make an
 * authorization request, queue a token answer and complete with a callback that carries the
 * request's state; the request comes first wherever the id token must repeat its nonce. The token
 * tests save tokens with a chosen remaining life before the session is made, then ask for valid
 * tokens or a refresh. Across both groups the checks compare the returned value with the store,
 * the requests sent and the events, since a failure must leave these consistent.
 */
#include <gtest/gtest.h>

#include "app/kit/http/FormEncoding.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/tests/AuthSessionFixture.h"

// The sign-in session: the code exchange and the id-token check, valid tokens and the refresh.
namespace corvane::app::kit {
namespace {

using namespace testing;

class SessionSignIn : public SessionTest {
 protected:
  // A callback for the request, as the browser would hand it back.
  static std::string callbackFor(const AuthorizationRequest& request) {
    // Echoes the request's state, without which `completeSignIn` refuses the callback before
    // sending anything.
    return "com.corvane.chat:/auth/callback?code=the-code&state=" + request.state;
  }
  // Builds an id token that passes for this request: the nonce is repeated, the client is one of
  // two audiences, and 600 s remain. Entries in `changes` replace claims of the same name, so a
  // test can spoil one and leave the others valid.
  std::string idToken(const AuthorizationRequest& request, JSONValue::Object changes = {}) {
    JSONValue::Object claims{{"iss", testIssuer},
                             {"aud", JSONValue::Array{"other", testClient}},
                             {"nonce", request.nonce},
                             {"exp", clock->now().time_since_epoch().count() + 600}};
    for (auto& [key, value] : changes) claims[key] = value;
    return jwt(claims);
  }
  // The answer is fixed before the request exists, so it cannot contain a matching id token; this
  // shortcut suits answers without one.
  Principal signIn(AuthSession& session, const std::string& answer) {
    AuthorizationRequest request = run(session.makeAuthorizationRequest({}));
    transport->answer(200, answer);
    return run(session.completeSignIn(request, callbackFor(request)));
  }
};

TEST_F(SessionSignIn, ExchangesTheCodeStoresTheTokensAndAnnounces) {
  auto session = makeSession();
  SessionEvents events = run(session->events());
  AuthorizationRequest request = run(session->makeAuthorizationRequest({}));
  EXPECT_TRUE(request.url.starts_with(std::string(testIssuer) + "/oauth2/authorize?"));
  // The id token needs the nonce of the request just made, so the answer can be queued no earlier.
  transport->answer(200, tokenAnswer(accessToken(), R"("refresh_token":"r1","id_token":")" + idToken(request) + "\""));
  const Principal principal = run(session->completeSignIn(request, callbackFor(request)));

  EXPECT_EQ(principal, (Principal{"user-1", "org-1"}));
  const auto sent = transport->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, std::string(testIssuer) + "/oauth2/token");
  EXPECT_EQ(sent[0].timeout, 20.0);
  const Bytes form = FormEncoding::encode({{"grant_type", "authorization_code"},
                                           {"code", "the-code"},
                                           {"redirect_uri", "com.corvane.chat:/auth/callback"},
                                           {"code_verifier", request.codeVerifier},
                                           {"client_id", testClient},
                                           {"resource", "https://api.example/v1"}});
  EXPECT_EQ(sent[0].body, form);
  EXPECT_EQ(sent[0].headers[0],
            (std::pair<std::string, std::string>{"Content-Type", "application/x-www-form-urlencoded"}));

  auto stored = store->load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->generation, 1);
  EXPECT_EQ(stored->refreshToken, "r1");
  // Counted from the fixture's clock, which stands still here, so the 3600 s of the answer can be
  // compared exactly.
  EXPECT_EQ(stored->expiresAt, clock->now() + std::chrono::duration<double>(3600));
  EXPECT_EQ(run(session->currentTokens()), stored);
  EXPECT_EQ(events.poll(), SessionEvent::signedIn(principal));

  // This answer has no id token. The sign-in replaces the held tokens as a whole, unlike a
  // refresh, which keeps the held id token when the answer brings none.
  signIn(*session, tokenAnswer(accessToken("user-2")));
  EXPECT_EQ(store->load()->generation, 2) << "a sign-in over a held session counts on";
  EXPECT_FALSE(store->load()->idToken) << "the earlier sign-in's id token is not carried over";
  EXPECT_EQ(events.poll(), SessionEvent::signedIn(Principal{"user-2", "org-1"}));
}

// Answers with the callback the service would redirect to (or fails), and records what it was asked.
class FakeBrowser final : public BrowserAuthenticating {
 public:
  async::Task<std::string> authenticate(std::string url, std::string callback, bool ephemeral) override {
    // Recorded before the possible failure, so the list shows the call even when the browser is
    // closed.
    asked = {url, callback, ephemeral ? "ephemeral" : "shared"};
    if (closed) throw AuthError::cancelled();
    const auto state = url.find("state=");
    // Copies the state parameter from the URL: "...&state=abc&x=1" yields "state=abc". When it
    // comes last, `find` returns npos and `substr` stops at the end of the string.
    co_return callback + "?code=the-code&" + url.substr(state, url.find('&', state) - state);
  }
  std::vector<std::string> asked;
  bool closed = false;
};

TEST_F(SessionSignIn, TheBrowserSignInOpensTheRequestAndExchangesItsCallback) {
  auto session = makeSession();
  FakeBrowser browser;
  transport->answer(200, tokenAnswer(accessToken()));
  EXPECT_EQ(run(session->signIn(&browser, SignInOptions{std::nullopt, "a+b@example.com", std::nullopt, std::nullopt})),
            (Principal{"user-1", "org-1"}));
  ASSERT_EQ(browser.asked.size(), 3u);
  EXPECT_TRUE(browser.asked[0].starts_with(std::string(testIssuer) + "/oauth2/authorize?"));
  // The plus sign must be escaped as %2B, because a bare one is read as a space in a form-encoded
  // query.
  EXPECT_NE(browser.asked[0].find("login_hint=a%2Bb%40example.com"), std::string::npos) << browser.asked[0];
  EXPECT_EQ(browser.asked[1], "com.corvane.chat:/auth/callback");
  // Follows from the browser setting in `testConfiguration`.
  EXPECT_EQ(browser.asked[2], "ephemeral");
  EXPECT_TRUE(testing::bodyText(transport->requests()[0]).find("code=the-code") != std::string::npos);

  browser.closed = true;
  EXPECT_EQ(failure(session->signIn(&browser, {})), AuthError::cancelled());
  // Still the one exchange from the first sign-in: a closed browser ends the attempt before a
  // token request.
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(SessionSignIn, RefusedAnswersBecomeAuthorizationFailed) {
  auto session = makeSession();
  AuthorizationRequest request = run(session->makeAuthorizationRequest({}));
  // With no JSON error to quote, the status itself becomes the code, "http_502". The next answer
  // shows that an error and its description are passed through when present.
  transport->answer(502, "");
  EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))),
            AuthError::authorizationFailed("http_502", std::nullopt));
  transport->answer(400, R"({"error":"invalid_grant","error_description":"used"})");
  EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))),
            AuthError::authorizationFailed("invalid_grant", "used"));
  // A 200 is not enough: an access token that is a number makes the whole answer invalid.
  transport->answer(200, R"({"access_token":42})");
  EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))),
            AuthError::invalidResponse("token response"));
  // The state is compared before the exchange, so this attempt adds no request to the three above.
  EXPECT_EQ(failure(session->completeSignIn(request, "com.corvane.chat:/auth/callback?code=c&state=other")),
            AuthError::invalidResponse("state mismatch"));
  EXPECT_EQ(transport->requests().size(), 3u) << "a callback of another sign-in sends nothing";
  EXPECT_FALSE(store->load());
  EXPECT_FALSE(run(session->isSignedIn()));
}

TEST_F(SessionSignIn, IdTokenChecks) {
  struct Case {
    const char* name;
    JSONValue::Object changes;
    std::optional<std::string> error;  // absent: passes
  };
  const double now = clock->now().time_since_epoch().count();
  // The first five fail on the nonce, issuer, audience or expiry. The comparison of issuers is
  // exact, so a trailing slash fails. The expiry cases sit on both sides of a tolerance of about a
  // minute: 61 s past is refused, 59 s past is accepted. The audience may be an array or a single
  // string.
  const Case cases[] = {
      {"no nonce", {{"nonce", JSONValue::Null{}}}, "id token nonce"},
      {"another nonce", {{"nonce", "n"}}, "id token nonce"},
      {"another issuer", {{"iss", "https://id.example/auth/"}}, "id token issuer"},
      {"audience without the client", {{"aud", "client-2"}}, "id token audience"},
      {"expired 61 s ago", {{"exp", now - 61}}, "id token expired"},
      {"expired 59 s ago", {{"exp", now - 59}}, std::nullopt},
      {"audience as one string", {{"aud", testClient}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto session = makeSession();
    SessionEvents events = run(session->events());
    AuthorizationRequest request = run(session->makeAuthorizationRequest({}));
    transport->answer(200, tokenAnswer(accessToken(), R"("id_token":")" + idToken(request, c.changes) + "\""));
    if (c.error) {
      EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))), AuthError::invalidResponse(*c.error))
          << c.name;
      // A refused id token must leave no trace, even though the access token in the same answer
      // was usable.
      EXPECT_FALSE(store->load()) << c.name;
      EXPECT_FALSE(events.poll()) << c.name;
    } else {
      EXPECT_NO_THROW(run(session->completeSignIn(request, callbackFor(request)))) << c.name;
      EXPECT_TRUE(store->load()) << c.name;
    }
    // A passing case stores its tokens, and the next case must not start from a signed-in session.
    store->clear();
  }
  auto session = makeSession();
  // Text that cannot be read as a token is refused under its own message, whereas a missing id
  // token is accepted.
  transport->answer(200, tokenAnswer(accessToken(), R"("id_token":"not-a-jwt")"));
  AuthorizationRequest request = run(session->makeAuthorizationRequest({}));
  EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))), AuthError::invalidResponse("id token"));
  EXPECT_NO_THROW(signIn(*session, tokenAnswer(accessToken()))) << "no id token: nothing to check";
}

TEST_F(SessionSignIn, AnAccessTokenWithoutSubjectSignsNobodyIn) {
  auto session = makeSession();
  SessionEvents events = run(session->events());
  AuthorizationRequest request = run(session->makeAuthorizationRequest({}));
  // The empty argument leaves the "sub" claim out. An opaque token, tried next, has no readable
  // claims and fails the same way. A refresh is less strict: other tests accept "fresh", which has
  // no subject either.
  transport->answer(200, tokenAnswer(accessToken("")));
  EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))),
            AuthError::invalidResponse("access token has no subject"));
  transport->answer(200, tokenAnswer("opaque-token"));
  EXPECT_EQ(failure(session->completeSignIn(request, callbackFor(request))),
            AuthError::invalidResponse("access token has no subject"));
  EXPECT_FALSE(run(session->isSignedIn()));
  EXPECT_FALSE(store->load());
  EXPECT_FALSE(events.poll());
}

TEST_F(SessionSignIn, AStoreThatCannotSaveLeavesTheSessionAsItWas) {
  auto keychain = std::make_shared<InMemoryKeychain>();
  auto session = std::unique_ptr<AuthSession>();
  {
    // The keychain is held by the test as well, so it can be locked after the session has started.
    AuthSession::Services services{std::make_shared<KeychainTokenStore>(keychain, "s", "a"),
                                   transport,
                                   testIdentity(),
                                   nullptr,
                                   clock,
                                   &pool,
                                   timers,
                                   nullptr,
                                   ""};
    session = std::make_unique<AuthSession>(testConfiguration(), std::move(services));
  }
  SessionEvents events = run(session->events());
  keychain->failWith(KeychainFailure::locked);
  AuthorizationRequest request = run(session->makeAuthorizationRequest({}));
  transport->answer(200, tokenAnswer(accessToken()));
  // The storage error reaches the caller unchanged. Saving has to succeed before the session takes
  // the tokens and announces them, otherwise a user would appear signed in with nothing stored.
  EXPECT_THROW(run(session->completeSignIn(request, callbackFor(request))), KeychainError);
  EXPECT_FALSE(run(session->isSignedIn()));
  EXPECT_FALSE(events.poll());
}

class SessionTokens : public SessionTest {};

TEST_F(SessionTokens, RefreshesAtTheLeewayAndNotASecondBefore) {
  // With 61 s left the held token is returned without a request; at exactly 60 s it is refreshed.
  // The boundary itself therefore belongs to the refresh.
  store->save(heldTokens(*clock, 61));
  auto session = makeSession();
  EXPECT_EQ(run(session->validTokens()).accessToken, accessToken());
  EXPECT_TRUE(transport->requests().empty());

  clock->advance(1);  // 60 s left
  transport->answer(200, tokenAnswer("fresh"));
  EXPECT_EQ(run(session->validTokens()).accessToken, "fresh");
  const auto sent = transport->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, FormEncoding::encode({{"grant_type", "refresh_token"},
                                                {"refresh_token", "r-old"},
                                                {"client_id", testClient},
                                                {"resource", "https://api.example/v1"}}));
  EXPECT_EQ(store->load()->accessToken, "fresh");
}

TEST_F(SessionTokens, RefreshedTokensOutliveAKeychainThatCannotSaveThem) {
  auto keychain = std::make_shared<InMemoryKeychain>();
  auto keychainStore = std::make_shared<KeychainTokenStore>(keychain, "s", "a");
  // Saved while the keychain still works, so the session starts signed in; 10 s left makes the
  // first use refresh.
  keychainStore->save(heldTokens(*clock, 10));
  AuthSession::Services services;
  services.store = keychainStore;
  services.transport = transport;
  services.identity = testIdentity();
  services.clock = clock;
  services.executor = &pool;
  services.timers = timers;
  auto session = std::make_unique<AuthSession>(testConfiguration(), std::move(services));
  SessionEvents events = run(session->events());

  // The service rotates the refresh token: "r-old" is spent once it has answered.
  keychain->failWith(KeychainFailure::locked);
  transport->answer(200, tokenAnswer("fresh", R"("refresh_token":"r-rotated")"));
  // A failed save is no failure of the refresh. Unlike at sign-in, the new tokens are kept in
  // memory, because giving them up would leave the session with a spent refresh token.
  EXPECT_EQ(run(session->validTokens()).accessToken, "fresh");
  EXPECT_TRUE(run(session->isSignedIn()));
  EXPECT_EQ(run(session->currentTokens())->refreshToken, "r-rotated");
  EXPECT_FALSE(events.poll()) << "a keychain that cannot save signs nobody out";
  keychain->clearFailure();
  EXPECT_EQ(keychainStore->load()->refreshToken, "r-old") << "nothing saved while locked";

  // The next use saves what is held, without asking the service again.
  EXPECT_EQ(run(session->validTokens()).accessToken, "fresh");
  // The fresh tokens have an hour left, so this use needed no request and merely caught up on the
  // save.
  EXPECT_EQ(transport->requests().size(), 1u);
  EXPECT_EQ(keychainStore->load()->refreshToken, "r-rotated");
  // Counting from here shows that the pending save is settled and later uses write nothing.
  const int writes = keychain->writes();
  (void)run(session->validTokens());
  EXPECT_EQ(keychain->writes(), writes) << "saved once, not at every use";
}

TEST_F(SessionTokens, TwoCallersShareOneRefresh) {
  // 30 s is inside the 60 s leeway, so `validTokens` has to refresh.
  store->save(heldTokens(*clock, 30));
  auto held = std::make_shared<HeldTransport>();
  auto session = makeSession(held);
  auto first = launch(session->validTokens());
  // The first refresh must be in flight before the others start, or it would not be settled whose
  // request is being shared.
  ASSERT_TRUE(held->waitForRequests(1));
  auto second = launch(session->validTokens());
  auto third = launch(session->refresh());
  // Answering before the later callers are parked would let them start after the refresh had
  // ended, and the single request would no longer prove that they joined it.
  ASSERT_TRUE(pool.waitIdle()) << "the later callers join the refresh in flight";
  held->answer(0, 200, tokenAnswer("fresh"));
  for (const auto& launched : {first, second, third}) {
    ASSERT_TRUE(launched->wait());
    ASSERT_TRUE(launched->result().value);
    EXPECT_EQ(launched->result().value->accessToken, "fresh");
  }
  // One request served two calls of `validTokens` and one of `refresh`.
  EXPECT_EQ(held->requests().size(), 1u);
}

TEST_F(SessionTokens, AnswerFallbacks) {
  // Carries an expiry of its own, used when the answer has no expires_in.
  const std::string expiring = jwt({{"sub", "user-1"}, {"exp", 1800000000}});
  struct Case {
    const char* name;
    std::string answer;
    std::function<void(const TokenSet&)> check;
  };
  // Shows what fills the gaps in an answer. A missing refresh token or a null id token keeps the
  // held one. The expiry comes from expires_in if given, otherwise from the token's exp claim,
  // otherwise it is 300 s from now. Fractions survive: 2.5 stays 2.5.
  const Case cases[] = {
      {"keeps the refresh token", R"({"access_token":"a","expires_in":10})",
       [](const TokenSet& t) { EXPECT_EQ(t.refreshToken, "r-old"); }},
      {"keeps the held id token", R"({"access_token":"a","id_token":null})",
       [](const TokenSet& t) { EXPECT_EQ(t.idToken, "held-id-token"); }},
      {"Bearer by default", R"({"access_token":"a","token_type":null})",
       [](const TokenSet& t) { EXPECT_EQ(t.tokenType, "Bearer"); }},
      {"the exp claim", R"({"access_token":")" + expiring + R"("})",
       [](const TokenSet& t) { EXPECT_EQ(t.expiresAt.time_since_epoch().count(), 1800000000.0); }},
      {"five minutes", R"({"access_token":"opaque"})",
       [this](const TokenSet& t) { EXPECT_EQ(t.expiresAt, clock->now() + std::chrono::duration<double>(300)); }},
      {"fractions of seconds", R"({"access_token":"a","expires_in":2.5,"refresh_token":"r2","token_type":"DPoP"})",
       [this](const TokenSet& t) {
         EXPECT_EQ(t.expiresAt, clock->now() + std::chrono::duration<double>(2.5));
         EXPECT_EQ(t.refreshToken, "r2");
         EXPECT_EQ(t.tokenType, "DPoP");
         EXPECT_EQ(t.generation, 7) << "a refresh keeps the generation";
       }},
  };
  for (const auto& c : cases) {
    // Saved anew for each case, since the refresh before it has overwritten the store. Generation
    // 7 differs from a first sign-in's 1, so a reset would show.
    store->save(heldTokens(*clock, 10, 7));
    auto session = makeSession();
    transport->answer(200, c.answer);
    const TokenSet tokens = run(session->refresh());
    c.check(tokens);
    EXPECT_EQ(store->load(), tokens) << c.name;
  }
  store->save(heldTokens(*clock, 10, 7));
  auto session = makeSession();
  // A number written as a string is rejected, not converted or treated as missing. The held tokens
  // remain as they were; comparing with a second `heldTokens` works because the clock has not
  // moved.
  transport->answer(200, R"({"access_token":"a","expires_in":"3600"})");
  EXPECT_EQ(failure(session->refresh()), AuthError::invalidResponse("token response"));
  EXPECT_EQ(store->load(), heldTokens(*clock, 10, 7));
}

TEST_F(SessionTokens, RefreshOutcomes) {
  struct Case {
    const char* name;
    int status;  // 0: the send fails
    std::string body;
    AuthError error;
    bool ends;
  };
  // Separates a refusal of the refresh token from trouble that may pass. In these cases a 400 or
  // 401 ends the session unless it names an unrelated error, even when the body is not JSON or its
  // error is no string. A 503 does not end it, although the body says invalid_grant, and neither
  // does a failed send.
  const Case cases[] = {
      {"invalid_grant", 400, R"({"error":"invalid_grant"})", AuthError::sessionEnded(), true},
      {"invalid_token", 401, R"({"error":"invalid_token"})", AuthError::sessionEnded(), true},
      {"401 without JSON", 401, "<html>", AuthError::sessionEnded(), true},
      {"400 without an error", 400, R"({"error":7})", AuthError::sessionEnded(), true},
      {"another error", 400, R"({"error":"temporarily_unavailable"})", AuthError::refreshUnavailable(), false},
      {"503", 503, R"({"error":"invalid_grant"})", AuthError::refreshUnavailable(), false},
      {"no answer", 0, "", AuthError::refreshUnavailable(), false},
  };
  for (const auto& c : cases) {
    // Cases that end the session empty the store, so the tokens are put back for the next one.
    store->save(heldTokens(*clock, 10));
    auto session = makeSession();
    SessionEvents events = run(session->events());
    if (c.status == 0) {
      transport->fail();
    } else {
      transport->answer(c.status, c.body);
    }
    EXPECT_EQ(failure(session->refresh()), c.error) << c.name;
    // The session, the store and the event must tell the same story: either the tokens are gone
    // and the end is announced, or they stay available for a later attempt and nothing is
    // announced.
    EXPECT_EQ(run(session->isSignedIn()), !c.ends) << c.name;
    EXPECT_EQ(store->load().has_value(), !c.ends) << c.name;
    EXPECT_EQ(events.poll(), c.ends ? std::optional(SessionEvent::sessionEnded()) : std::nullopt) << c.name;
  }
}

TEST_F(SessionTokens, WithoutRefreshTokenOrTokensAtAll) {
  // The access token still has 10 s, but that is within the leeway, and without a refresh token it
  // cannot be renewed.
  store->save(heldTokens(*clock, 10, 1, std::nullopt));
  auto session = makeSession();
  SessionEvents events = run(session->events());
  EXPECT_EQ(failure(session->validTokens()), AuthError::sessionEnded());
  EXPECT_EQ(events.poll(), SessionEvent::sessionEnded());
  EXPECT_FALSE(store->load());
  // The first call has already ended the session, so later ones find nobody signed in and do not
  // announce the end again.
  EXPECT_EQ(failure(session->validTokens()), AuthError::notSignedIn());
  EXPECT_EQ(failure(session->refresh()), AuthError::notSignedIn());
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_FALSE(events.poll());
}

TEST_F(SessionTokens, StartsFromTheStoreAndSurvivesOneThatCannotBeRead) {
  // Expired 100 s ago. Starting does not discard or refresh such tokens, and the principal is
  // still available; renewal waits until valid tokens are asked for.
  store->save(heldTokens(*clock, -100, 4));
  auto session = makeSession();
  EXPECT_EQ(run(session->currentTokens()), heldTokens(*clock, -100, 4)) << "restored as they are";
  EXPECT_EQ(run(session->principal()), (Principal{"user-1", "org-1"}));

  auto keychain = std::make_shared<InMemoryKeychain>();
  // Locked before the session is built, so its first read of the store fails. The constructor must
  // not throw; the session starts signed out.
  keychain->failWith(KeychainFailure::locked);
  AuthSession::Services services{std::make_shared<KeychainTokenStore>(keychain, "s", "a"),
                                 transport,
                                 testIdentity(),
                                 nullptr,
                                 clock,
                                 &pool,
                                 timers,
                                 nullptr,
                                 ""};
  AuthSession locked(testConfiguration(), std::move(services));
  EXPECT_FALSE(run(locked.isSignedIn()));
  EXPECT_FALSE(run(locked.principal()));
}

}  // namespace
}  // namespace corvane::app::kit
