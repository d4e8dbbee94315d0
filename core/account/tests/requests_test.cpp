// Sending requests through the transport: post's body text, get and send_json, and the test
// transport that later modules' tests reuse.
#include "account/requests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/answers.h"
#include "account/testing/fake_account_transport.h"
#include "async/task.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "json/value.h"

namespace corvane::account {
namespace {

using async::testing::FetchOutcome;
using async::testing::HttpAnswer;
using async::testing::HttpFailure;
using async::testing::RecordedRequest;

// The keys are added as ts, device, sig, which is not their sorted order, so the expected bodies
// below also show that the writer sorts them.
json::Value proof() {
  json::Value::Object object;
  object.emplace("ts", std::int64_t{1700000000000});
  object.emplace("device", "d1");
  object.emplace("sig", "c2ln");
  return object;
}

// Byte order puts "Z" (0x5A) before "z" (0x7A), and both before the key that starts with 0xC3. The
// nested object is sorted in the same way, while the array keeps its order.
TEST(Post, WritesCompactTextWithObjectKeysInByteOrder) {
  json::Value::Object nested;
  nested.emplace("b", json::Value::Array{1, -2, nullptr, true});
  nested.emplace("a", json::Value::Object{});
  json::Value::Object outer;
  // The quotes, the backslash and the newline must be escaped, while the two UTF-8 bytes of the
  // last character go out as they are.
  outer.emplace("z", "say \"hi\"\\\n\xC3\xA9");
  outer.emplace("Z", std::move(nested));
  outer.emplace("\xC3\xA9", 0.5);
  EXPECT_EQ(post(std::move(outer)),
            "{\"Z\":{\"a\":{},\"b\":[1,-2,null,true]},\"z\":\"say \\\"hi\\\"\\\\\\n\xC3\xA9\",\"\xC3\xA9\":0.5}");
  EXPECT_EQ(post(proof()), R"({"device":"d1","sig":"c2ln","ts":1700000000000})");
  EXPECT_EQ(post(json::Value::Object{}), "{}");
}

class Requests : public ::testing::Test {
 protected:
  // Runs one request to its end; the fake must have an answer scripted.
  Result<Response> run(async::Task<Result<Response>> request) {
    // Spawning hands the lazy task to the loop, and running the loop until idle carries it to its
    // end. Without a scripted answer the request would still be waiting and the future would not
    // be ready.
    auto future = loop.spawn(std::move(request));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    // Two layers are told apart here: an empty outcome means the task never finished, while a
    // request that failed is a finished task whose Result holds an error.
    if (!outcome) return std::unexpected(AccountError::state("the request did not finish"));
    return std::move(*outcome);
  }

  // Declared before the transport and therefore destroyed after it.
  async::testing::TestLoop loop;
  testing::FakeAccountTransport transport;
};

TEST_F(Requests, SendJsonSendsTheSortedBodyWithMethodAndPath) {
  transport.fake().script(HttpAnswer{200, "{}"});
  // The path already holds %20 and must arrive exactly so, not encoded a second time.
  const auto response = run(send_json(transport, "POST", "/account/keys/rotate?device=d%201", proof()));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(transport.fake().requests(),
            (std::vector<RecordedRequest>{
                {"POST", "/account/keys/rotate?device=d%201", R"({"device":"d1","sig":"c2ln","ts":1700000000000})"}}));
  EXPECT_TRUE(transport::ok_empty(*response).has_value());
}

TEST_F(Requests, GetSendsNoBody) {
  transport.fake().script(HttpAnswer{200, R"({"ok":true})"});
  ASSERT_TRUE(run(get(transport, "/account/status")).has_value());
  EXPECT_EQ(transport.fake().requests(), (std::vector<RecordedRequest>{{"GET", "/account/status", std::nullopt}}));
}

TEST_F(Requests, NothingIsSentBeforeTheTaskRuns) {
  // Creating the task must not touch the transport; the request is recorded only once the loop has
  // run it.
  auto request = send_json(transport, "PUT", "/x", proof());
  EXPECT_TRUE(transport.fake().requests().empty());
  auto future = loop.spawn(std::move(request));
  loop.run_until_idle();
  EXPECT_EQ(transport.fake().requests().size(), 1u);
  // No answer was scripted, so the request has been sent but stays open and the future is not
  // ready.
  EXPECT_EQ(transport.fake().waiting_requests(), 1u);
  EXPECT_FALSE(future.ready());
  ASSERT_TRUE(transport.fake().answer_next(HttpAnswer{201, "{}"}));
  // Answering does not by itself finish the task; the loop has to run again to resume it.
  loop.run_until_idle();
  ASSERT_TRUE(future.ready());
  // The first value() is that of the finished task, the second that of the Result inside it.
  EXPECT_EQ(future.take().value().value().status, 201);
}

// A 404 or 500 is still a Response, with its body untouched even when it is not JSON. Only the
// failure to get an answer becomes an error.
TEST_F(Requests, TheTransportsResultComesBackUnchanged) {
  const struct {
    FetchOutcome outcome;
    Result<Response> result;
  } cases[] = {
      {HttpAnswer{404, R"({"message":"gone"})"},
       Response{crypto::Bytes{'{', '"', 'm', 'e', 's', 's', 'a', 'g', 'e', '"', ':', '"', 'g', 'o', 'n', 'e', '"', '}'},
                404}},
      {HttpAnswer{204, ""}, Response{{}, 204}},
      {HttpAnswer{500, "not json"}, Response{{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}, 500}},
      {std::unexpected(HttpFailure{"offline"}), std::unexpected(AccountError::state("offline"))},
  };
  for (const auto& c : cases) {
    transport.fake().script(c.outcome);
    EXPECT_EQ(run(get(transport, "/p")), c.result);
    // Scripted again because the first request has used up the outcome.
    transport.fake().script(c.outcome);
    EXPECT_EQ(run(send_json(transport, "DELETE", "/p", json::Value::Object{})), c.result);
  }
}

TEST_F(Requests, AWaitingRequestFailsWhenTheFakeGoesAway) {
  // Held in an optional so that the transport can be destroyed in the middle of the test, while
  // the request waits.
  std::optional<testing::FakeAccountTransport> short_lived;
  short_lived.emplace();
  auto future = loop.spawn(get(*short_lived, "/p"));
  loop.run_until_idle();
  short_lived.reset();
  loop.run_until_idle();
  ASSERT_TRUE(future.ready());
  const auto outcome = future.take();
  // The task itself ends normally; the reason for the failure is in the Result it returns.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error(), AccountError::state(async::testing::FakeTransport::kGoneReason));
}

async::Task<std::int64_t> sleep_then_read_clock(Transport* clock_and_sleep, std::uint64_t ms) {
  co_await clock_and_sleep->sleep(ms);
  co_return clock_and_sleep->now();
}

// The fake keeps its clock and its sleeps apart. The clock starts at 1000 and is moved by 5, so
// the task reads 1005 after its sleep, not 1250.
TEST_F(Requests, SleepAndClockGoToTheFake) {
  transport.fake().set_now_ms(1'000);
  auto future = loop.spawn(sleep_then_read_clock(&transport, 250));
  loop.run_until_idle();
  EXPECT_EQ(transport.fake().pending_sleeps(), std::vector<std::uint64_t>{250});
  transport.fake().advance_clock(5);
  EXPECT_EQ(transport.fake().advance_sleeps(250), 1u);
  loop.run_until_idle();
  ASSERT_TRUE(future.ready());
  EXPECT_EQ(future.take().value(), 1'005);
}

}  // namespace
}  // namespace corvane::account
