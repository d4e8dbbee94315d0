/*
 * Sends push registrations and removals through the real client and transport to a loopback
 * server, and checks the requests on the wire and the errors that come back. A test builds a
 * server with a scripted answer, gets a client from clientOf(), and hands the operation's task to
 * finish(), or to start() when it must act while the request is pending. The task runs on the pool
 * while the test thread pumps events, and a shared Sending carries the result between them.
 * Time-outs move with the manual timers, so no test waits twenty real seconds.
 */
#include "app/platform/PushEndpoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/http/tests/LocalHttpServer.h"
#include "app/kit/service/APIError.h"

namespace corvane::app::platform {
namespace {

using kit::testing::LocalHttpServer;

// The value of a header in a request head as received; empty when missing.
std::string headerIn(const std::string& head, const std::string& name) {
  // Lowering both sides makes the match ignore case, and the leading line break keeps a name from
  // matching the tail of a longer one. Positions found in the lowered copy are used on the
  // original, so lowering must keep the length.
  const std::string lower = kit::lowercased(head);
  const std::size_t at = lower.find("\r\n" + kit::lowercased(name) + ":");
  if (at == std::string::npos) return "";
  // Skips the line break, the name and the colon: for "Content-Type" that is 2 + 12 + 1 = 15
  // characters past the match.
  std::size_t start = at + 2 + name.size() + 1;
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, head.find("\r\n", start) - start);
}

// The two operations through the real API client and transport against a server on loopback; the
// client's time-outs run on a manual clock.
class PushEndpointsTest : public ::testing::Test {
 protected:
  // Shared by the test and the completion callback. failure is a plain field, so it may be read
  // only once done has been seen true.
  struct Sending {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
  };

  std::shared_ptr<Sending> start(async::Task<void> task) {
    auto sending = std::make_shared<Sending>();
    // The callback holds its own reference to the state, so a test that returns early on a failed
    // assertion does not leave it writing to freed memory.
    async::start<void>(pool, std::move(task), [sending](async::detail::Outcome<void> outcome) {
      sending->failure = outcome.failure;
      // Set last, since it is what tells the waiting thread that failure is ready.
      sending->done = true;
    });
    return sending;
  }
  // Pumps events until the task ends and returns its exception, or null when it succeeded. Running
  // out of patience fails the test but also returns null.
  std::exception_ptr finish(async::Task<void> task) {
    auto sending = start(std::move(task));
    EXPECT_TRUE(async::testing::pumpUntil([&] { return sending->done.load(); }));
    return sending->failure;
  }
  kit::APIClient clientOf(const LocalHttpServer& server) {
    return kit::APIClient(server.url("/api/chat/v1"), nullptr, transport, identity, timers);
  }

  kit::ClientIdentity identity{"com.corvane.chat", "1.4.0", "212", "linux", "6.1.0"};
  async::ManualTimerSource timers;
  // Before the transport: a request it aborts on closing resumes its task on the pool, which runs
  // every job it was given before it stops.
  async::ThreadPool pool{2};
  std::shared_ptr<kit::URLSessionTransport> transport = std::make_shared<kit::URLSessionTransport>(120.0);
  // Appears in the requests as "0aff": two lowercase hex digits a byte, with the leading zero
  // kept.
  std::vector<std::uint8_t> token{0x0A, 0xFF};
};

TEST_F(PushEndpointsTest, BothRequestsGoOutAsWrittenAndEndOnA2xxAnswer) {
  LocalHttpServer server([](const LocalHttpServer::Request& request) {
    // Covers an answer with a body and one without; neither may be treated as a failure.
    return LocalHttpServer::reply(request.method == "POST" ? "201 Created" : "204 No Content", {},
                                  request.method == "POST" ? "{\"id\":1}" : "");
  });
  kit::APIClient client = clientOf(server);
  const PushRegistration registration{"linux", "0aff", "production", "linux/1.4.0 (212)", "com.corvane.chat"};
  EXPECT_FALSE(finish(registerPush(client, registration, "/push/registrations")));
  EXPECT_FALSE(finish(unregisterPush(client, token, "/push/registrations")));
  EXPECT_FALSE(finish(unregisterPush(client, token, "/push/registrations", "linux")));

  // finish() waited for each operation in turn, so the requests are in the order of the calls
  // above.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const struct {
    const char* method;
    const char* body;
  } expected[] = {
      {"POST",
       R"j({"platform":"linux","token":"0aff","environment":"production","appVersion":"linux/1.4.0 (212)",)j"
       R"j("bundleId":"com.corvane.chat"})j"},
      {"DELETE", R"({"platform":"ios","token":"0aff"})"},
      {"DELETE", R"({"platform":"linux","token":"0aff"})"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, expected[i].method) << i;
    EXPECT_EQ(requests[i].target, "/api/chat/v1/push/registrations") << i;
    EXPECT_EQ(headerIn(requests[i].head, "Content-Type"), "application/json") << i;
    // Compares the exact text, so the order of the JSON members counts too. The removal that named
    // no platform is expected to say "ios".
    EXPECT_EQ(requests[i].body.toStdString(), expected[i].body) << i;
  }
}

TEST_F(PushEndpointsTest, ErrorAnswersReachTheCallerAsTheClientsErrors) {
  // Declared before the server, whose handler refers to it, so it outlives the handler. It changes
  // only after finish() has seen the earlier requests end.
  int status = 426;
  LocalHttpServer server([&status](const LocalHttpServer::Request&) {
    return status == 426 ? LocalHttpServer::reply("426 Upgrade Required", {}, "")
                         : LocalHttpServer::reply("500 Internal Server Error", {"Content-Type: application/json"},
                                                  R"({"code":"BROKEN","error":"down"})");
  });
  kit::APIClient client = clientOf(server);
  const PushRegistration registration = PushRegistration::make(token, "production", identity);
  for (const int answered : {426, 500}) {
    status = answered;
    // A braced list is evaluated from left to right, so the registration has ended before the
    // removal starts.
    const std::exception_ptr failures[] = {finish(registerPush(client, registration, "/push")),
                                           finish(unregisterPush(client, token, "/push"))};
    for (const std::exception_ptr& failure : failures) {
      // Rethrowing a null exception pointer is undefined, so success must stop the test here. An
      // exception of another type passes the catch below and fails the test as well.
      ASSERT_TRUE(failure) << answered;
      try {
        std::rethrow_exception(failure);
      } catch (const kit::APIError& error) {
        if (answered == 426) {
          EXPECT_EQ(error.kind(), kit::APIError::Kind::updateRequired);
        } else {
          ASSERT_NE(error.serverError(), nullptr);
          EXPECT_EQ(error.serverError()->status, 500);
          EXPECT_EQ(error.serverError()->code, "BROKEN");
          EXPECT_EQ(error.serverError()->message, "down");
        }
      }
    }
  }
}

TEST_F(PushEndpointsTest, EachRequestGivesUpAfterTwentySeconds) {
  // The empty byte array leaves the request unanswered, so the time-out is what ends it.
  LocalHttpServer silent([](const LocalHttpServer::Request&) { return QByteArray(); });
  kit::APIClient client = clientOf(silent);
  const PushRegistration registration = PushRegistration::make(token, "production", identity);
  std::size_t sent = 0;
  for (bool registering : {true, false}) {
    auto sending = start(registering ? registerPush(client, registration, "/push")
                                     : unregisterPush(client, token, "/push"));
    ++sent;
    // The clock may move only once the request has arrived; moved sooner, it could run ahead of
    // the start of the time-out.
    ASSERT_TRUE(async::testing::pumpUntil([&] { return silent.requests().size() == sent; }));
    timers.advance(std::chrono::milliseconds(19999));
    // The condition is never met, so this simply spends 50 ms of real time in which a time-out
    // that came too early would show.
    async::testing::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(sending->done.load()) << registering;
    // 19999 + 1 ms makes exactly twenty seconds. The second pass starts with the clock already
    // moved on, so the limit must count from the start of its own request.
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(async::testing::pumpUntil([&] { return sending->done.load(); }));
    try {
      std::rethrow_exception(sending->failure);
    } catch (const kit::APIError& error) {
      ASSERT_NE(error.transportError(), nullptr) << registering;
      EXPECT_TRUE(error.transportError()->isTimeout) << registering;
    }
  }
}

}  // namespace
}  // namespace corvane::app::platform
