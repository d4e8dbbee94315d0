// The request helpers and the answer reader.
#include "chat/requests.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/testing/fake_account_transport.h"
#include "async/testing/test_loop.h"
#include "json/value.h"

namespace corvane::chat {
namespace {

using async::testing::HttpAnswer;
using async::testing::HttpFailure;
using async::testing::RecordedRequest;

// The view does not own the bytes, so the string passed in must outlive it.
crypto::ByteView bytes(const std::string& text) { return crypto::as_bytes(text); }

// Newline, space, tab and carriage return may follow the value. A second value, an empty body or
// stray text is refused, and each refusal is an account error with the same opening words, so
// callers can treat a bad body like other account failures.
TEST(ParseAnswer, TakesOneValueFollowedOnlyByWhitespace) {
  const std::string one = "{\"a\":1}\n \t\r";
  const auto value = parse_answer<json::Value>(bytes(one));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(*value->find("a"), json::Value(1));

  for (const std::string& text : {std::string("{\"a\":1}{\"b\":2}"), std::string(""), std::string("{\"a\":1} x")}) {
    const auto refused = parse_answer<json::Value>(bytes(text));
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error().kind(), Error::Kind::Account) << text;
    EXPECT_TRUE(refused.error().message().starts_with("unexpected answer: ")) << refused.error();
  }
}

// Each test scripts the transport's answers before it sends, so a request finishes within one run
// of the loop.
class ChatRequests : public ::testing::Test {
 protected:
  // Spawns the request, runs the loop until nothing is left to do and then takes the result out of
  // the future. A task that still waits at that point fails the expectation.
  Result<account::Response> run(async::Task<Result<account::Response>> request) {
    auto future = loop.spawn(std::move(request));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    return std::move(future.take().value());
  }

  async::testing::TestLoop loop;
  account::testing::FakeAccountTransport transport;
};

// A 404 comes back as a value with its status and body. An error means that no answer came, so
// callers must look at the status themselves.
TEST_F(ChatRequests, GiveEveryAnswerWhateverItsStatus) {
  transport.fake().script(HttpAnswer{404, R"({"message":"no such room"})"});
  const auto answer = run(get(transport, "/rooms/r1"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->text(), R"({"message":"no such room"})");
}

// The answers are used in order, one for each request. The body is written without spaces and with
// sorted keys: z is added first but comes out after a. With nullopt the request has no body at
// all, which differs from sending the text null.
TEST_F(ChatRequests, SendTheBodyAsCompactTextOrNone) {
  transport.fake().script(HttpAnswer{200, "{}"});
  transport.fake().script(HttpAnswer{200, "{}"});
  json::Value::Object body;
  body.emplace("z", 1);
  body.emplace("a", json::Value::Array{"x", nullptr});
  ASSERT_TRUE(run(send_json(transport, "POST", "/p", json::Value(std::move(body)))).has_value());
  ASSERT_TRUE(run(send_json(transport, "DELETE", "/q", std::nullopt)).has_value());
  EXPECT_EQ(transport.fake().requests(), (std::vector<RecordedRequest>{{"POST", "/p", R"({"a":["x",null],"z":1})"},
                                                                       {"DELETE", "/q", std::nullopt}}));
}

// The transport's text is kept as the message of an account state error, and the caller gets it as
// a result to check.
TEST_F(ChatRequests, CarryATransportFailureAsTheAccountError) {
  transport.fake().script(std::unexpected(HttpFailure{"offline"}));
  const auto answer = run(get(transport, "/org"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), Error(account::AccountError::state("offline")));
}

}  // namespace
}  // namespace corvane::chat
