/*
 * Checks how APIClient sends requests and uploads files, against a fake transport and a fake
 * sign-in. A test queues answers in the order the client will use them, runs the client's task to
 * its end, then inspects the recorded requests and the calls the sign-in received. The order of
 * queued answers therefore matters: a retry takes the next one. The request counts show that
 * nothing was sent too early or repeated too often.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/http/tests/TestBytes.h"
#include "app/kit/service/APIClient.h"
#include "app/kit/service/APIDecoding.h"
#include "app/kit/service/APIError.h"
#include "app/kit/signin/tests/FakeSignIn.h"

namespace corvane::app::kit {
namespace {

using testing::FakeSignIn;
using testing::FakeTransport;
using testing::tokensFor;

// Finds a header whatever the case of its name, as HTTP treats names. It reads the whole list
// instead of stopping at the first match, so that a name set twice, even as "accept" and "Accept",
// fails the test.
std::optional<std::string> headerOf(const HTTPRequest& request, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : request.headers) {
    if (lowercased(key) == lowercased(name)) {
      EXPECT_FALSE(found) << "header " << name << " set twice";
      found = value;
    }
  }
  return found;
}

class APIClientTest : public ::testing::Test {
 protected:
  // A null session is allowed and gives a client without sign-in. Clients made in one test share
  // the same transport, so its request list runs on across them.
  APIClient makeClient(std::shared_ptr<SignInAccess> session) {
    return APIClient("https://chat.example/api", std::move(session), http, identity, timers);
  }
  template <class T>
  T run(async::Task<T> task) {
    // Blocks the test until the task is done, so the expectations after it need no waiting. An
    // exception from the task comes out here.
    return async::blockOn(pool, std::move(task));
  }
  // The APIError the task fails with.
  template <class T>
  APIError failure(async::Task<T> task) {
    try {
      (void)run(std::move(task));
    } catch (const APIError& error) {
      return error;
    }
    // Reached when the task succeeded. The returned error is a placeholder that lets the caller go
    // on after the recorded failure; an exception of another type is not caught here and escapes
    // to the test.
    ADD_FAILURE() << "no APIError";
    return APIError::decoding("none");
  }
  static APIRequest get(std::string path, bool authenticated = true, std::optional<Principal> expected = std::nullopt) {
    return APIRequest(HTTPMethod::get, std::move(path), {}, std::nullopt, std::nullopt, {}, std::nullopt, 20,
                      std::move(expected), authenticated);
  }

  // The timers outlive the pool, whose last jobs may still use them.
  async::ManualTimerSource timers;
  async::ThreadPool pool{1};
  std::shared_ptr<FakeTransport> http = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeSignIn> auth = std::make_shared<FakeSignIn>();
  ClientIdentity identity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"};
};

TEST_F(APIClientTest, BuildsTheRequestHeadersInOrderAuthorisationLast) {
  auto client = makeClient(auth);
  http->answer(200, "{}");
  http->answer(200, "{}");
  // Sets up two clashes on purpose: "accept" differs from the standard header in case alone, and
  // "Authorization" competes with the session's. The first must win over the standard value and
  // the second must lose to the session's. The body {"a":1} is seven bytes long, hence the
  // expected Content-Length of 7.
  APIRequest withBody(HTTPMethod::post, "/things", {{"q", "1"}}, bytesOf("{\"a\":1}"), std::nullopt,
                      {{"X-Extra", "e"}, {"accept", "text/plain"}, {"Authorization", "mine"}}, "idem-1", 20,
                      std::nullopt, true);
  (void)run(client.send(std::move(withBody)));
  (void)run(client.send(get("/empty")));

  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.url, "https://chat.example/api/things?q=1");
  EXPECT_EQ(headerOf(post, "Content-Type"), "application/json");
  EXPECT_EQ(headerOf(post, "Content-Length"), "7");
  EXPECT_EQ(headerOf(post, "Idempotency-Key"), "idem-1");
  EXPECT_EQ(headerOf(post, "X-Extra"), "e");
  EXPECT_EQ(headerOf(post, "Accept"), "text/plain");  // the request's own headers come after the standard ones
  EXPECT_EQ(headerOf(post, "Authorization"), "Bearer " + auth->current.accessToken);  // and the session's last
  EXPECT_EQ(headerOf(post, "User-Agent"), identity.userAgent());
  EXPECT_EQ(headerOf(post, "X-App-Version"), identity.appVersionHeader());
  // One call for each request, made with the final method and URL, query included.
  ASSERT_EQ(auth->headerCalls.size(), 2u);
  EXPECT_EQ(auth->headerCalls[0].method, "POST");
  EXPECT_EQ(auth->headerCalls[0].url, post.url);

  const auto& bare = requests[1];
  // A request without a body or idempotency key must leave these headers out altogether, not send
  // them empty.
  EXPECT_FALSE(headerOf(bare, "Content-Type"));
  EXPECT_FALSE(headerOf(bare, "Content-Length"));
  EXPECT_FALSE(headerOf(bare, "Idempotency-Key"));
  EXPECT_EQ(headerOf(bare, "Accept"), "application/json");
}

TEST_F(APIClientTest, A401WithoutAuthorisationIsAServerErrorAndNotRetried) {
  // The first round has a session but a request that asks for no authorisation; the second asks
  // for it but has no session. Either way the request goes out bare and its 401 is final, so two
  // rounds make two requests.
  for (const bool withSession : {true, false}) {
    auto client = makeClient(withSession ? auth : nullptr);
    http->answer(401, R"({"error":"who are you"})");
    const auto error = failure(client.send(get("/public/x", /*authenticated=*/withSession ? false : true)));
    EXPECT_EQ(error.status(), 401) << withSession;
    EXPECT_EQ(error.message(), "who are you");
  }
  EXPECT_EQ(http->requests().size(), 2u);
  EXPECT_EQ(auth->validCalls, 0);
  for (const auto& request : http->requests()) EXPECT_FALSE(headerOf(request, "Authorization"));
}

TEST_F(APIClientTest, A401WithANonceIsRetriedWithTheSameTokens) {
  auto client = makeClient(auth);
  // Copied before the call, so the comparison below does not depend on what the fake's current
  // tokens are afterwards.
  const std::string first = auth->current.accessToken;
  // The nonce is what sets this case apart from the next test: the client passes it to the session
  // and signs the retry with the tokens it already has, so no refresh may be counted.
  http->answer(401, "", {{"dpop-nonce", "n-1"}});
  http->answer(200, "ok");
  EXPECT_EQ(run(client.send(get("/x"))).status, 200);
  EXPECT_EQ(auth->refreshCalls, 0);
  ASSERT_EQ(auth->headerCalls.size(), 2u);
  EXPECT_EQ(auth->headerCalls[1].accessToken, first);
  EXPECT_EQ(auth->nonces, (std::vector<std::optional<std::string>>{"n-1"}));
}

TEST_F(APIClientTest, A401WithoutANonceIsRetriedOnceAfterARefresh) {
  auto client = makeClient(auth);
  http->answer(401, "");
  // The second refusal is the one reported, with its own code. A further retry would show as a
  // third request.
  http->answer(401, R"({"code":"EXPIRED"})");
  const auto error = failure(client.send(get("/x")));
  EXPECT_EQ(error.status(), 401);
  EXPECT_EQ(error.code(), "EXPIRED");
  EXPECT_EQ(http->requests().size(), 2u);
  EXPECT_EQ(auth->refreshCalls, 1);
  EXPECT_EQ(headerOf(http->requests()[1], "Authorization"), "Bearer " + auth->refreshed.accessToken);
}

TEST_F(APIClientTest, SignInFailuresBecomeAuthErrorsAndOthersPassThrough) {
  auto client = makeClient(auth);
  // The failure comes while getting tokens, before the request exists on the wire, so the
  // transport must have seen nothing.
  auth->tokensFailure = AuthError::notSignedIn();
  EXPECT_EQ(failure(client.send(get("/x"))), APIError::auth(AuthError::notSignedIn()));
  EXPECT_TRUE(http->requests().empty());

  auth->tokensFailure.reset();
  // Here the request is sent and refused, and the refresh that follows fails. The caller gets the
  // sign-in failure in place of the 401.
  auth->refreshFailure = AuthError::sessionEnded();
  http->answer(401, "");
  EXPECT_EQ(failure(client.send(get("/x"))), APIError::auth(AuthError::sessionEnded()));

  // The headers' own failure ends the attempt unchanged, before anything is sent.
  auth->refreshFailure.reset();
  auth->headersFailure = AuthError::invalidResponse("no proof");
  // A bare AuthError is expected, not one wrapped in APIError. The count stays at 1, which is the
  // request of the step before.
  EXPECT_THROW(run(client.send(get("/x"))), AuthError);
  EXPECT_EQ(http->requests().size(), 1u);
}

TEST_F(APIClientTest, AWrongExpectedPrincipalSendsNothing) {
  auto client = makeClient(auth);
  EXPECT_EQ(failure(client.send(get("/x", true, Principal{"u2", "o1"}))), APIError::auth(AuthError::accountChanged()));
  // A principal without its second part does not match as a wildcard: it differs from the
  // signed-in u1 and o1 and is refused too.
  EXPECT_EQ(failure(client.send(get("/x", true, Principal{"u1", std::nullopt}))),
            APIError::auth(AuthError::accountChanged()));
  EXPECT_TRUE(http->requests().empty());

  // The refreshed tokens are checked again before the retry.
  auth->refreshed = tokensFor("u9", "o1", "other");
  http->answer(401, "");
  EXPECT_EQ(failure(client.send(get("/x", true, Principal{"u1", "o1"}))), APIError::auth(AuthError::accountChanged()));
  EXPECT_EQ(http->requests().size(), 1u);
}

TEST_F(APIClientTest, APrincipalChangedMeanwhileDropsTheAnswer) {
  auto client = makeClient(auth);
  // The request goes out as u1, but by the time the answer is checked the session reports u2. Even
  // a 200 must then be withheld, since its content belongs to the earlier person.
  auth->principalNow = std::optional<Principal>(Principal{"u2", "o1"});
  http->answer(200, "secret of u1");
  EXPECT_EQ(failure(client.send(get("/x"))), APIError::auth(AuthError::accountChanged()));
  auth->principalNow = std::optional<Principal>();  // signed out meanwhile
  http->answer(200, "secret of u1");
  EXPECT_EQ(failure(client.send(get("/x"))).code(), "ACCOUNT_CHANGED");
}

TEST_F(APIClientTest, StatusesAndTransportFailures) {
  auto client = makeClient(auth);
  http->answer(426, "");
  EXPECT_EQ(failure(client.send(get("/x"))), APIError::updateRequired());
  // The body is not JSON, yet the error must still carry the status and the raw bytes. The nonce
  // header is written in another case here than in the retry test, and must be found all the same.
  http->answer(503, "<html>", {{"DPoP-Nonce", "n-2"}});
  const auto server = failure(client.send(get("/x")));
  EXPECT_EQ(server.status(), 503);
  EXPECT_EQ(server.body(), bytesOf("<html>"));
  EXPECT_EQ(auth->nonces.back(), "n-2");  // a failed answer's nonce still reaches the session
  http->fail("unreachable");
  const auto offline = failure(client.send(get("/x")));
  EXPECT_EQ(offline.kind(), APIError::Kind::transport);
  // A transport failure has no HTTP status but still gives a code, which Failure::of passes on.
  EXPECT_EQ(offline.code(), "NETWORK");
  http->answer(204, "");
  EXPECT_EQ(run(client.send(get("/x"))).status, 204);
}

TEST_F(APIClientTest, ReadsTypedAnswersWithTheDateRule) {
  auto client = makeClient(auth);
  const std::function<Date(const JSONValue&)> readDate = [](const JSONValue& answer) {
    return readAPIDate(requiredMember(answerObject(answer, ""), "at", ""), "at");
  };
  // 2024-05-01 begins at 1714521600 in Unix time; 12:30:45.5 adds 45045.5 seconds, giving
  // 1714566645.5. The half second checks that fractions survive.
  http->answer(200, R"({"at":"2024-05-01T12:30:45.5Z"})");
  EXPECT_NEAR(run(client.send(get("/x"), readDate)).time_since_epoch().count(), 1714566645.5, 1e-6);
  // A day without a time is refused, and the offending text must appear in the error's
  // description.
  http->answer(200, R"({"at":"2024-05-01"})");
  const auto bad = failure(client.send(get("/x"), readDate));
  EXPECT_EQ(bad.kind(), APIError::Kind::decoding);
  EXPECT_NE(std::string(bad.what()).find("Bad date 2024-05-01"), std::string::npos);
  http->answer(200, "not json");
  EXPECT_EQ(failure(client.send(get("/x"), readDate)).kind(), APIError::Kind::decoding);
}

// Adds a real file to the client fixture, because an upload reads from disk. The directory is made
// anew for each test and removed after it, so a test may delete the file.
class UploadTest : public APIClientTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("corvane-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    file = dir / "photo.jpg";
    // Eight bytes, which the upload test expects as Content-Length. The temporary stream closes at
    // the end of the statement, so the content is on disk before a test reads it.
    std::ofstream(file, std::ios::binary) << "JPEGDATA";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  UploadRequest upload(std::optional<std::string> name = "named.jpg", JSONValue::Object fields = {}) const {
    return UploadRequest(file, "image/jpeg", std::move(name), std::move(fields), "/uploads/presign", "idem-9", 90);
  }

  std::filesystem::path dir;
  std::filesystem::path file;
};

TEST_F(UploadTest, ReadsThePresignAnswerWhereverItsMembersAre) {
  struct Case {
    const char* answer;
    std::optional<std::string> key;  // absent: refused
    const char* refusal;
  };
  const char* needs = "presign answer needs uploadUrl and fileKey (or key)";
  // The rows cover where the members may sit and which wins. An object under "data" is used alone:
  // with {"data":{"uploadUrl":"/u"},"fileKey":"outer"} the outer key is not consulted and parsing
  // fails. A "data" holding a string is passed over, and the outer members are read. An address of
  // the wrong type counts as absent.
  const Case cases[] = {
      {R"({"data":{"uploadUrl":"/u","fileKey":"k1"}})", "k1", nullptr},
      {R"({"uploadUrl":"/u","fileKey":"k2"})", "k2", nullptr},
      {R"({"data":"x","uploadUrl":"/u","fileKey":"k3"})", "k3", nullptr},
      {R"({"uploadUrl":"/u","key":"k4"})", "k4", nullptr},
      {R"({"uploadUrl":"/u","fileKey":5,"key":"k5"})", "k5", nullptr},
      {R"({"uploadUrl":"/u","fileKey":"k6","key":"other"})", "k6", nullptr},
      {R"({"data":{"uploadUrl":"/u"},"fileKey":"outer"})", std::nullopt, needs},
      {R"({"fileKey":"k"})", std::nullopt, needs},
      {R"({"uploadUrl":7,"fileKey":"k"})", std::nullopt, needs},
      {R"(["uploadUrl"])", std::nullopt, "presign answer is not a JSON object"},
      {"nope", std::nullopt, "presign answer is not a JSON object"},
  };
  for (const auto& c : cases) {
    if (c.key) {
      EXPECT_EQ(PresignAnswer::parse(bytesOf(c.answer)).fileKey, *c.key) << c.answer;
    } else {
      try {
        (void)PresignAnswer::parse(bytesOf(c.answer));
        // Records a row that should have been refused but was parsed.
        ADD_FAILURE() << c.answer;
      } catch (const APIError& error) {
        EXPECT_EQ(error, APIError::decoding(c.refusal)) << c.answer;
      }
    }
  }
}

TEST_F(UploadTest, ARelativeAddressGetsTheFileWithAuthorisation) {
  // The base address has a port, a path and a query, so the test can tell which parts each request
  // keeps. The presign path goes after /api and before ?v=2, while the upload address starting
  // with "/" keeps just the scheme, host and port.
  auto client = APIClient("https://chat.example:8443/api?v=2", auth, http, identity, timers);
  http->answer(200, R"({"data":{"uploadUrl":"/blobs/1?sig=abc","fileKey":"files/1"}})");
  http->answer(200, "ignored");
  // The caller's "filename" field must give way to the request's own name, while the unrelated
  // "room" field must reach the service.
  EXPECT_EQ(run(client.upload(upload("named.jpg", {{"filename", "evil.exe"}, {"room", "r1"}}), Principal{"u1", "o1"})),
            "files/1");

  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://chat.example:8443/api/uploads/presign?v=2");
  EXPECT_EQ(JSONValue::parse(testing::bodyText(requests[0])),
            JSONValue(JSONValue::Object{{"filename", "named.jpg"}, {"contentType", "image/jpeg"}, {"room", "r1"}}));
  EXPECT_EQ(headerOf(requests[0], "Idempotency-Key"), "idem-9");
  const auto& put = requests[1];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.url, "https://chat.example:8443/blobs/1?sig=abc");
  EXPECT_EQ(testing::bodyText(put), "JPEGDATA");
  EXPECT_EQ(headerOf(put, "Content-Type"), "image/jpeg");
  EXPECT_EQ(headerOf(put, "Content-Length"), "8");
  // The idempotency key belongs to the presign call and must not be repeated on the PUT.
  EXPECT_FALSE(headerOf(put, "Idempotency-Key"));
  EXPECT_EQ(headerOf(put, "Authorization"), "Bearer " + auth->current.accessToken);
}

TEST_F(UploadTest, AnotherOriginGetsNoAuthorisation) {
  for (const char* address :
       {"https://storage.example/b/1", "http://chat.example:8443/b/1", "https://chat.example/b/1"}) {
    auto client = APIClient("https://chat.example:8443/api", auth, http, identity, timers);
    http->answer(200, std::string(R"({"uploadUrl":")") + address + R"(","key":"k"})");
    http->answer(401, "");  // a foreign host's refusal is not retried
    EXPECT_EQ(failure(client.upload(upload(), std::nullopt)).status(), 401) << address;
    // The transport is shared by all three rounds, so the last request is this round's PUT.
    const auto put = http->requests().back();
    EXPECT_EQ(put.url, address);
    EXPECT_FALSE(headerOf(put, "Authorization")) << address;
    EXPECT_EQ(headerOf(put, "User-Agent"), identity.userAgent());
  }
  EXPECT_EQ(auth->refreshCalls, 0);
}

TEST_F(UploadTest, AMissingNameTakesTheFilesAndAMissingFileFails) {
  auto client = makeClient(auth);
  http->answer(200, R"({"uploadUrl":"/b","fileKey":"k"})");
  http->answer(200, "");
  (void)run(client.upload(upload(std::nullopt, {{"filename", "x"}}), std::nullopt));
  EXPECT_EQ(JSONValue::parse(testing::bodyText(http->requests()[0])).objectValue()->at("filename"),
            JSONValue("photo.jpg"));

  std::filesystem::remove(file);
  http->answer(200, R"({"uploadUrl":"/b","fileKey":"k"})");
  // The missing file surfaces as the filesystem's own exception, not as an APIError. The count of
  // 3 is the first upload's two requests plus this presign call.
  EXPECT_THROW(run(client.upload(upload(), std::nullopt)), std::filesystem::filesystem_error);
  EXPECT_EQ(http->requests().size(), 3u);  // presigned, nothing put
}

}  // namespace
}  // namespace corvane::app::kit
