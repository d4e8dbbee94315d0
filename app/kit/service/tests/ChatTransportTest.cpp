/*
 * Tests ChatTransport, which sends the core's HTTP requests, builds its socket request and serves
 * its clock and sleeps. The fake transport gives out queued answers in order, so the answers a
 * test queues must match the requests it expects, retries after a 401 included. Failures are
 * looked at from two sides: fetch and upload turn them into a NativeError for the core, while send
 * and socketRequest let the original exception through. The sign-in side is a fake whose tokens
 * and principal tests change between requests; the last test puts a real AuthSession in its place,
 * with the token request going through the same fake transport.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/secrets/TokenStore.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/service/UserMessage.h"
#include "app/kit/signin/AuthSession.h"
#include "app/kit/signin/AuthSessionAccess.h"
#include "app/kit/signin/tests/FakeSignIn.h"
#include "app/kit/signin/tests/SignInFixtures.h"

namespace corvane::app::kit {
namespace {

using testing::FakeSignIn;
using testing::FakeTransport;

// Compares names without regard to case, as HTTP does, and returns the first match. An absent
// header gives no value, which keeps it apart from one that is present but empty.
std::optional<std::string> firstHeader(const HTTPRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (lowercased(key) == lowercased(name)) return value;
  }
  return std::nullopt;
}

// The transport, its sign-in and its HTTP fake live for one test, so queued answers and recorded
// requests do not carry over. Within a test they add up, which is why later checks use higher
// request counts.
class ChatTransportTest : public ::testing::Test {
 protected:
  // Blocks the test's thread until the task has finished on the pool, and raises the task's
  // failure here, where EXPECT_THROW can see it.
  template <class T>
  T run(async::Task<T> task) {
    return async::blockOn(pool, std::move(task));
  }
  // Returns the NativeError that the task must end with; an exception of another type escapes and
  // fails the test. ADD_FAILURE is used because FAIL returns without a value and so cannot stand
  // in a function that returns one. The error returned after it only completes the function.
  bridge::NativeError coreFailure(async::Task<bridge::HttpResponse> task) {
    try {
      (void)run(std::move(task));
    } catch (const bridge::NativeError& error) {
      return error;
    }
    ADD_FAILURE() << "no NativeError";
    return bridge::NativeError::state("none");
  }

  // The timers outlive the pool, whose last jobs may still use them.
  async::ManualTimerSource timers;
  async::ThreadPool pool{1};
  std::shared_ptr<FakeTransport> http = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeSignIn> auth = std::make_shared<FakeSignIn>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  ClientIdentity identity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"};
  // Opened for u1 of o1, the same principal the fake's first tokens belong to, so requests pass
  // until a test changes the sign-in.
  ChatTransport transport{"https://chat.example/api", auth, Principal{"u1", "o1"}, http, identity, timers, clock};
};

TEST_F(ChatTransportTest, HelpPathsGoToTheAPIRootAndEverythingElseToTheChatBase) {
  struct Case {
    const char* path;
    const char* url;
  };
  // The root is chosen for "/help" itself and for what lies below "/help/". The leading slash and
  // the end of the segment both matter, so "help/x" and "/helpx" go to the chat base. A query
  // stays as written, and an empty path gives the base with a closing slash.
  const Case cases[] = {
      {"/help", "https://chat.example/api/help"},
      {"/help/x", "https://chat.example/api/help/x"},
      {"help/x", "https://chat.example/api/chat/v1/help/x"},
      {"/helpx", "https://chat.example/api/chat/v1/helpx"},
      {"/rooms", "https://chat.example/api/chat/v1/rooms"},
      {"rooms", "https://chat.example/api/chat/v1/rooms"},
      {"/rooms?after=3&x=a%20b", "https://chat.example/api/chat/v1/rooms?after=3&x=a%20b"},
      {"", "https://chat.example/api/chat/v1/"},
  };
  for (const auto& c : cases) EXPECT_EQ(transport.apiURL(c.path), c.url) << c.path;
  // A base that ends in a slash must not lead to a doubled one.
  ChatTransport slashed{"https://chat.example/api/", auth, Principal{"u1", "o1"}, http, identity, timers, clock};
  EXPECT_EQ(slashed.apiURL("/rooms"), "https://chat.example/api/chat/v1/rooms");
}

TEST_F(ChatTransportTest, IdsStayOneSegmentAndNoPathReachesAnother) {
  struct Case {
    const char* id;
    const char* url;
  };
  const Case cases[] = {
      {"a/b", "https://chat.example/api/chat/v1/rooms/a%2Fb/files"},
      {"x?y", "https://chat.example/api/chat/v1/rooms/x%3Fy/files"},
      {"%2F", "https://chat.example/api/chat/v1/rooms/%252F/files"},
  };
  // The ids are encoded by apiPath already, and apiURL must not encode them again, or a%2Fb would
  // become a%252Fb and name another room.
  for (const auto& c : cases) EXPECT_EQ(transport.apiURL(apiPath("/rooms/{}/files", {c.id})), c.url) << c.id;
  EXPECT_THROW(apiPath("/rooms/{}/files", {".."}), APIPathError);
  // Dot segments are refused however they are spelled, since %2e in either case means a dot to
  // whoever resolves the URL. A raw space and a broken escape are refused as well, not repaired.
  for (const char* bad : {"/rooms/../admin", "/rooms/%2e%2E/admin", "/rooms/.%2e/admin", "/rooms/%2E/admin", "/./rooms",
                          "/rooms/..", "/rooms/..?x=1", "/a b", "/x%zz"}) {
    EXPECT_THROW((void)transport.apiURL(bad), APIPathError) << bad;
  }
  // Dots inside a segment, or more than two, name an ordinary segment.
  for (const char* fine : {"/rooms/.../files", "/rooms/a.b", "/rooms/%2e%2e%2e", "/rooms/.x", "/rooms/%2ex"}) {
    EXPECT_NO_THROW((void)transport.apiURL(fine)) << fine;
  }
  // The core gets a readable reason, and nothing is sent.
  const auto failure = coreFailure(transport.fetch("GET", "/rooms/../admin", std::nullopt));
  // Status 0 tells the core that there was no HTTP answer behind the failure.
  EXPECT_EQ(failure.status(), 0);
  EXPECT_EQ(failure.reason(), "The request path \"/rooms/../admin\" does not form a valid URL.");
  EXPECT_TRUE(http->requests().empty());
}

TEST_F(ChatTransportTest, BodyHeadersOnlyWithABody) {
  // One answer for each of the three requests below, in the order they are sent.
  http->answer(200, "[]");
  http->answer(200, "{}");
  http->answer(201, "{}");
  EXPECT_EQ(run(transport.fetch("GET", "rooms", std::nullopt)).status, 200);
  (void)run(transport.fetch("POST", "/rooms", std::string()));
  (void)run(transport.upload("/rooms/r/files", Bytes{1, 2, 3}));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(firstHeader(requests[0], "Content-Type"));
  EXPECT_FALSE(firstHeader(requests[0], "Content-Length"));
  // An empty string is still a body, so this POST carries a type and a length of 0, while the GET
  // with no body carries neither header. The upload is a POST of raw bytes and states its length
  // of 3.
  EXPECT_EQ(firstHeader(requests[1], "Content-Type"), "application/json");
  EXPECT_EQ(firstHeader(requests[1], "Content-Length"), "0");
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(firstHeader(requests[2], "Content-Type"), "application/octet-stream");
  EXPECT_EQ(firstHeader(requests[2], "Content-Length"), "3");
  // These headers and the timeout of 60 hold for fetch and upload alike.
  for (const auto& request : requests) {
    EXPECT_EQ(firstHeader(request, "Accept"), "application/json");
    EXPECT_EQ(firstHeader(request, "User-Agent"), identity.userAgent());
    EXPECT_EQ(firstHeader(request, "X-App-Version"), identity.appVersionHeader());
    EXPECT_EQ(firstHeader(request, "Authorization"), "Bearer " + auth->current.accessToken);
    EXPECT_EQ(request.timeout, 60);
  }
}

TEST_F(ChatTransportTest, A401IsRefreshedAndRetriedOnceAndTheRetryIsFinal) {
  http->answer(401, "");
  http->answer(401, "again");
  const auto answer = run(transport.fetch("GET", "/rooms", std::nullopt));
  // The second 401 is handed back as an ordinary answer with its own body, not as a failure and
  // not with another refresh. That bounds a request at two sends even if the service refuses each
  // token.
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, Bytes({'a', 'g', 'a', 'i', 'n'}));
  EXPECT_EQ(http->requests().size(), 2u);
  EXPECT_EQ(auth->refreshCalls, 1);
  EXPECT_EQ(firstHeader(http->requests()[1], "Authorization"), "Bearer " + auth->refreshed.accessToken);

  // The same transport can refresh again for a later request. The first fetch used requests 0 and
  // 1, so the retry of this one is number 3.
  http->answer(401, "");
  http->answer(200, "ok");
  EXPECT_EQ(run(transport.fetch("POST", "/x", std::string("{}"))).status, 200);
  EXPECT_EQ(testing::bodyText(http->requests()[3]), "{}");  // the retry carries the body again
}

TEST_F(ChatTransportTest, FailuresReachTheCoreAsStatusZeroWithTheUsersSentence) {
  // The refresh that follows the 401 fails, so there is no retry and one queued answer is enough.
  auth->refreshFailure = AuthError::sessionEnded();
  http->answer(401, "");
  EXPECT_EQ(coreFailure(transport.fetch("GET", "/rooms", std::nullopt)), bridge::NativeError::http(0, "Log in again."));

  auth->refreshFailure.reset();
  // Now it already fails when the tokens are asked for, before a request could go out, so no
  // answer is queued.
  auth->tokensFailure = AuthError::notSignedIn();
  EXPECT_EQ(coreFailure(transport.upload("/f", {})), bridge::NativeError::http(0, "Log in again."));
  EXPECT_THROW(run(transport.send("GET", "/rooms", std::nullopt, "")), AuthError);  // the app gets it as raised

  auth->tokensFailure.reset();
  // A failure of the transport itself, with the sign-in working again. The core gets the sentence
  // for the user and not the word "unreachable".
  http->fail("unreachable");
  EXPECT_EQ(coreFailure(transport.fetch("GET", "/rooms", std::nullopt)),
            bridge::NativeError::http(0, "You're offline, or Corvane Chat can't be reached. Try again."));
}

TEST_F(ChatTransportTest, A426OnEitherSendMeansTooOld) {
  http->answer(426, "");
  // EXPECT_THROW checks the type only, and other failures are APIError too. The inner handler
  // therefore compares the value and throws it on for the outer check.
  EXPECT_THROW(
      {
        try {
          (void)run(transport.send("GET", "/rooms", std::nullopt, ""));
        } catch (const APIError& error) {
          EXPECT_EQ(error, APIError::updateRequired());
          throw;
        }
      },
      APIError);
  // Here the 426 answers the retry, which must be judged like a first answer and not passed
  // through as a status.
  http->answer(401, "");
  http->answer(426, "");
  EXPECT_EQ(coreFailure(transport.fetch("GET", "/rooms", std::nullopt)),
            bridge::NativeError::http(0, "This version of Corvane Chat is too old. Update it to the latest version."));
  // One request from send, and two from fetch with its retry.
  EXPECT_EQ(http->requests().size(), 3u);
}

TEST_F(ChatTransportTest, TheSocketRequestCarriesTheQueryAsGiven) {
  const auto request = run(transport.socketRequest("device=d%2F1&ts=17&sig=a-b_c"));
  // The query must arrive character for character: d%2F1 may become neither d/1 nor d%252F1. The
  // scheme changes from https to wss while host and path stay under the chat base.
  EXPECT_EQ(request.url, "wss://chat.example/api/chat/v1/connect?device=d%2F1&ts=17&sig=a-b_c");
  EXPECT_EQ(request.method, "GET");
  EXPECT_TRUE(request.body.empty());
  EXPECT_EQ(firstHeader(request, "User-Agent"), identity.userAgent());
  EXPECT_EQ(firstHeader(request, "X-App-Version"), identity.appVersionHeader());
  EXPECT_EQ(firstHeader(request, "Authorization"), "Bearer " + auth->current.accessToken);
  EXPECT_FALSE(firstHeader(request, "Accept"));
  EXPECT_FALSE(firstHeader(request, "Content-Type"));
  // The sign-in is asked for headers once, with the very method and URL that the request then
  // uses, query included.
  ASSERT_EQ(auth->headerCalls.size(), 1u);
  EXPECT_EQ(auth->headerCalls[0].method, "GET");
  EXPECT_EQ(auth->headerCalls[0].url, request.url);

  // The app's own exception comes through unchanged here, unlike the NativeError that fetch would
  // give.
  auth->tokensFailure = AuthError::sessionEnded();
  EXPECT_THROW(run(transport.socketRequest("q=1")), AuthError);
}

TEST_F(ChatTransportTest, RequestsAndAnswersStayWithThePrincipalItWasOpenedFor) {
  // Built from the same function the transport's message has to agree with, so rewording the
  // sentence does not break this test.
  const std::string changed = userMessage(AuthError::accountChanged());
  const TokenSet someoneElse = testing::tokensFor("u2", "o1", "other");

  // Signed out and someone else signed in while the request waited for its retry: the retry
  // never carries the other person's bearer.
  auth->refreshed = someoneElse;
  http->answer(401, "");
  EXPECT_EQ(coreFailure(transport.fetch("GET", "/rooms", std::nullopt)), bridge::NativeError::http(0, changed));
  // Only the first request went out. The retry was dropped once the refreshed tokens turned out to
  // belong to u2.
  ASSERT_EQ(http->requests().size(), 1u);
  EXPECT_EQ(headerOf(http->requests()[0], "Authorization"),
            "Bearer " + testing::tokensFor("u1", "o1", "first").accessToken);

  // Someone else's tokens from the start: nothing is sent, the socket included.
  EXPECT_EQ(coreFailure(transport.upload("/f", {1})), bridge::NativeError::http(0, changed));
  EXPECT_THROW(run(transport.socketRequest("q=1")), AuthError);
  EXPECT_EQ(http->requests().size(), 1u);

  // The answer came after the sign-in changed hands: it never reaches the old session's core.
  auth->current = testing::tokensFor("u1", "o1", "first");
  // The tokens are those of u1 again, so the request is sent and answered. Only the principal
  // looked at afterwards differs, which is why the request count rises although the call fails.
  auth->principalNow = std::optional<Principal>(Principal{"u2", "o1"});
  http->answer(200, "[]");
  EXPECT_EQ(coreFailure(transport.fetch("GET", "/rooms", std::nullopt)), bridge::NativeError::http(0, changed));
  EXPECT_EQ(http->requests().size(), 2u);
  auth->principalNow = std::optional<Principal>(std::nullopt);  // signed out
  http->answer(200, "[]");
  EXPECT_THROW(run(transport.send("GET", "/rooms", std::nullopt, "")), AuthError);
}

TEST_F(ChatTransportTest, ClockAndSleep) {
  // Milliseconds are cut off, not rounded: 1.9999 ms past the second counts as 1. Below zero, -1.5
  // ms gives -1, where rounding down would give -2.
  clock->current = Date(std::chrono::duration<double>(1700000000.0019999));
  EXPECT_EQ(transport.nowMs(), 1700000000001);
  clock->current = Date(std::chrono::duration<double>(-1.5e-3));
  EXPECT_EQ(transport.nowMs(), -1);  // toward zero

  async::ThreadPool sleeper{1};
  // Atomic because the callback sets it on the pool's thread while the test reads it here.
  std::atomic<bool> slept{false};
  async::start<void>(sleeper, transport.sleepMs(1500), [&](auto) { slept = true; });
  // The sleep registers its timer on another thread. If time were advanced before that, the sleep
  // would start counting from the later moment and the steps below would not end it.
  ASSERT_TRUE(timers.waitForPending(1));
  timers.advance(std::chrono::milliseconds(1499));
  EXPECT_FALSE(slept);
  timers.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(async::testing::waitUntil([&] { return slept.load(); }));

  // Cut short by cancellation: ends at once, without failing.
  async::CancellationSource cancel;
  // Not atomic itself: the callback writes it before setting ended, and the test reads it only
  // after seeing ended, which puts the two accesses in order.
  std::optional<async::detail::Outcome<void>> outcome;
  std::atomic<bool> ended{false};
  // The longest sleep the argument can express, 2^64 - 1 ms. Taken as a signed number it would be
  // -1 and over at once, but the timer must really be pending for the cancellation below to cut it
  // short.
  async::start<void>(
      sleeper, transport.sleepMs(~std::uint64_t{0}),
      [&](async::detail::Outcome<void> result) {
        outcome = std::move(result);
        ended = true;
      },
      cancel.token());
  ASSERT_TRUE(timers.waitForPending(1));
  cancel.cancel();
  ASSERT_TRUE(async::testing::waitUntil([&] { return ended.load(); }));
  EXPECT_FALSE(outcome->failure);
}

// The core's sleeps may outlast the timers they wait on (the program's end, a test's fixture): a
// sleep cancelled after its timers went ends, touching nothing of them, and a sleep begun after
// they went ends at once.
TEST_F(ChatTransportTest, SleepsOutlastTheirTimersSafely) {
  auto shared = std::make_shared<async::ManualTimerSource>();
  // This transport is given the shared pointer to the timers, not a plain reference as in the
  // fixture, so it can notice that they are gone.
  auto held = std::make_shared<ChatTransport>("https://chat.example/api", auth, Principal{"u1", "o1"}, http, identity,
                                              shared, clock);
  async::ThreadPool sleeper{1};
  async::CancellationSource cancel;
  std::optional<async::detail::Outcome<void>> outcome;
  std::atomic<bool> ended{false};
  async::start<void>(
      sleeper, held->sleepMs(60'000),
      [&](async::detail::Outcome<void> result) {
        outcome = std::move(result);
        ended = true;
      },
      cancel.token());
  ASSERT_TRUE(shared->waitForPending(1));
  const std::weak_ptr<async::ManualTimerSource> gone = shared;
  shared.reset();  // the timers go with the sleep still waiting on them
  // Expiry shows that neither the transport nor the waiting sleep keeps the timers alive. It is
  // waited for because the pool's thread may still be finishing its last use of them.
  ASSERT_TRUE(async::testing::waitUntil([&gone] { return gone.expired(); }));
  // Nothing could ever wake this sleep by advancing time, so if it did wait, the test would hang
  // here.
  run(held->sleepMs(60'000));
  // The transport goes before the cancellation too, so the sleep still in flight has to end
  // without either of them.
  held.reset();
  cancel.cancel();
  ASSERT_TRUE(async::testing::waitUntil([&] { return ended.load(); }));
  EXPECT_FALSE(outcome->failure);
}

TEST(UserMessage, EveryRow) {
  struct Case {
    std::exception_ptr failure;
    std::string sentence;
  };
  const auto offline = "You're offline, or Corvane Chat can't be reached. Try again.";
  const auto wrappedNotSignedIn = APIError::auth(AuthError::notSignedIn());
  const auto wrappedTimeout = APIError::transport(TransportError(true, "Timed out after 20 s"));
  // The same failure can read differently when wrapped. An APIError around sessionEnded or
  // cancelled gives the friendly sentence, but one around notSignedIn or a time-out shows its own
  // what() text, although both have a sentence when they arrive bare. A NativeError or an ordinary
  // exception shows the text it carries.
  const Case cases[] = {
      {std::make_exception_ptr(bridge::NativeError::http(0, "reason one")), "reason one"},
      {std::make_exception_ptr(bridge::NativeError::storage("disk full")), "disk full"},
      {std::make_exception_ptr(APIError::updateRequired()), tooOldSentence},
      {std::make_exception_ptr(APIError::auth(AuthError::sessionEnded())), "Log in again."},
      {std::make_exception_ptr(AuthError::notSignedIn()), "Log in again."},
      {std::make_exception_ptr(AuthError::sessionEnded()), "Log in again."},
      {std::make_exception_ptr(APIError::auth(AuthError::cancelled())), "Logging in was cancelled."},
      {std::make_exception_ptr(AuthError::cancelled()), "Logging in was cancelled."},
      {std::make_exception_ptr(TransportError(true, "slow")),
       "That took too long. Check your connection and try again."},
      {std::make_exception_ptr(TransportError(false, "refused")), offline},
      // Wrapped sign-in and transport failures are not unwrapped.
      {std::make_exception_ptr(wrappedNotSignedIn), wrappedNotSignedIn.what()},
      {std::make_exception_ptr(wrappedTimeout), wrappedTimeout.what()},
      {std::make_exception_ptr(AuthError::refreshUnavailable()), AuthError::refreshUnavailable().what()},
      {std::make_exception_ptr(std::runtime_error("disk on fire")), "disk on fire"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(userMessage(cases[i].failure), cases[i].sentence) << i;
  // Guards the wrapped row above, which compares with what() and would prove nothing if that text
  // were the same sentence.
  EXPECT_NE(userMessage(std::make_exception_ptr(wrappedNotSignedIn)), "Log in again.");
  // A thrown int has no what() to show, yet the user must still get some text.
  EXPECT_FALSE(userMessage(std::make_exception_ptr(42)).empty());
}

// The transport on the real sign-in session: a 401 leads to one token request, whose new access
// token the retry carries.
TEST(ChatTransportOnAuthSession, RefreshesThroughTheTokenEndpoint) {
  async::ThreadPool pool{2};
  auto timers = std::make_shared<async::ManualTimerSource>();
  auto http = std::make_shared<FakeTransport>();
  auto clock = std::make_shared<testing::FakeClock>();
  const ClientIdentity identity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"};
  // An hour ahead of the fake clock, so the first request goes out with the held token and the
  // refresh is caused by the 401, not by expiry.
  const auto expiry = clock->now() + std::chrono::hours(1);
  TokenSet held{testing::jwt({{"sub", "u1"}, {"org_id", "o1"}}), "refresh-1", std::nullopt, "Bearer", expiry, 0};
  AuthConfiguration configuration{"https://id.example/api/auth",
                                  "client",
                                  "com.corvane.chat:/auth/callback",
                                  "https://chat.example",
                                  {"openid"},
                                  false,
                                  false};
  AuthSession::Services services{
      std::make_shared<InMemoryTokenStore>(held), http, identity, nullptr, clock, &pool, timers, nullptr, ""};
  auto session = std::make_shared<AuthSession>(configuration, services);
  // Gives the real session the interface that the fake fills in the tests above.
  auto access = std::make_shared<AuthSessionAccess>(session);
  ChatTransport transport{"https://chat.example/api", access, Principal{"u1", "o1"}, http, identity, *timers, clock};

  // The new token must name the same sub and org_id, or the retry would be refused as a changed
  // account. The extra "n" makes its text differ from the held token, so the header check can tell
  // the two apart.
  const std::string renewed = testing::jwt({{"sub", "u1"}, {"org_id", "o1"}, {"n", 2}});
  // API calls and the token request share one transport, so the order is fixed: the refusal, the
  // token answer, then the answer to the retry.
  http->answer(401, "");
  http->answer(200, JSONValue(JSONValue::Object{{"access_token", renewed},
                                                {"token_type", "Bearer"},
                                                {"expires_in", 3600},
                                                {"refresh_token", "refresh-2"}})
                        .dump());
  http->answer(200, "[]");
  EXPECT_EQ(async::blockOn(pool, transport.fetch("GET", "/rooms", std::nullopt)).status, 200);

  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(firstHeader(requests[0], "Authorization"), "Bearer " + held.accessToken);
  EXPECT_EQ(requests[1].url, "https://id.example/api/auth/oauth2/token");
  // The stored refresh token is what pays for the renewal, and exactly one such request stands
  // between the two API calls.
  EXPECT_NE(testing::bodyText(requests[1]).find("refresh_token=refresh-1"), std::string::npos);
  EXPECT_EQ(firstHeader(requests[2], "Authorization"), "Bearer " + renewed);
}

}  // namespace
}  // namespace corvane::app::kit
