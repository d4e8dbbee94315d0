// Answers: Response::ok, transport::ok_empty and parse_answer.
#include "account/answers.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "account/response.h"
#include "crypto/bytes.h"
#include "json/record.h"

namespace corvane::account {
namespace {

// Builds a Response by hand, so the cases below need no transport. The body is copied into bytes
// the Response owns, so the text behind the view need only outlive this call. The initialiser
// takes the body before the status, the reverse of the parameters here.
Response answer(std::uint16_t status, std::string_view body) {
  const crypto::ByteView bytes = crypto::as_bytes(body);
  return Response{crypto::Bytes(bytes.begin(), bytes.end()), status};
}

// A record with one required field is enough to reach each outcome of parse_answer: found,
// missing, or given twice.
struct Session {
  std::string session;
  static constexpr auto json_record() { return json::record("Session", json::field("session", &Session::session)); }
};

// The cases stand on both sides of each limit: 199 and 200, 299 and 300. A status of 0 counts as a
// failure too.
TEST(Response, OkForStatuses200To299) {
  const struct {
    std::uint16_t status;
    bool ok;
  } cases[] = {{199, false}, {200, true}, {204, true}, {299, true}, {300, false}, {0, false}, {500, false}};
  for (const auto& c : cases) EXPECT_EQ(answer(c.status, "{}").ok(), c.ok) << c.status;
}

// A good status is not enough: the body must hold exactly one JSON value, of any type, with
// whitespace allowed around it. So " [1,2] \n" passes, while "{} {}" fails on its second value and
// a 204 with an empty body fails for having none.
TEST(OkEmpty, ASuccessMustCarryOneJsonValue) {
  const struct {
    std::uint16_t status;
    std::string body;
  } accepted[] = {{200, "{}"}, {200, "null"}, {200, "true"}, {201, " [1,2] \n"}, {299, R"({"a":{"b":[]}})"}};
  for (const auto& c : accepted) EXPECT_TRUE(transport::ok_empty(answer(c.status, c.body)).has_value()) << c.body;

  const struct {
    std::uint16_t status;
    std::string body;
  } refused_bodies[] = {{204, ""}, {200, "{}x"}, {200, "{} {}"}, {200, "{"}};
  for (const auto& c : refused_bodies) {
    const auto result = transport::ok_empty(answer(c.status, c.body));
    ASSERT_FALSE(result.has_value()) << c.body;
    // The kind is State, not Http, because the status was a success and only the body is at fault.
    EXPECT_EQ(result.error().kind(), AccountError::Kind::State) << c.body;
    EXPECT_TRUE(result.error().message().starts_with("unexpected answer: ")) << result.error().message();
  }
  // The reader's own refusal follows the prefix.
  EXPECT_EQ(transport::ok_empty(answer(200, "{}x")).error().message(),
            "unexpected answer: trailing characters at line 1 column 3");
}

// The reason is the body's "message", else its "error", else a text made from the status. The
// first row has both members and gives "Not yours". A body that isn't JSON, such as "<html>",
// falls back to the status text and doesn't become a parse error.
TEST(OkEmpty, AFailedStatusIsAnHttpFailureWithTheBodysReason) {
  const struct {
    std::uint16_t status;
    std::string body;
    std::string reason;
  } cases[] = {
      {403, R"({"message":"Not yours","error":"forbidden"})", "Not yours"},
      {403, R"({"error":"forbidden"})", "forbidden"},
      {403, "", "request failed (403)"},
      {500, "<html>", "request failed (500)"},
      {199, "{}", "request failed (199)"},
      {300, R"({"message":"moved"})", "moved"},
  };
  for (const auto& c : cases) {
    const auto result = transport::ok_empty(answer(c.status, c.body));
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_EQ(result.error(), AccountError::http(c.status, c.reason)) << c.body;
  }
}

// The status is judged before the record: the 404 row carries a valid session and still fails.
// Columns count from 1 and name the last character read. In the duplicate row the second key's
// closing quote is character 24, so the repeat is refused before its value is read.
TEST(ParseAnswer, ReadsTheRecordOrGivesTheFailure) {
  // The extra member "qr" has no field in Session and is passed over.
  EXPECT_EQ(parse_answer<Session>(answer(200, R"({"session":"s1","qr":"x"})")).value().session, "s1");

  const struct {
    std::uint16_t status;
    std::string body;
    AccountError error;
  } cases[] = {
      {200, "{}", AccountError::state("unexpected answer: missing field `session` at line 1 column 2")},
      {200, "",
       AccountError::state("unexpected answer: syntax error while parsing value - unexpected end of "
                           "input; expected '[', '{', or a literal at line 1 column 0")},
      {200, R"({"session":"a","session":"b"})",
       AccountError::state("unexpected answer: duplicate field `session` at line 1 column 24")},
      {404, R"({"session":"s1"})", AccountError::http(404, "request failed (404)")},
      {409, R"({"message":"Already linked"})", AccountError::http(409, "Already linked")},
  };
  for (const auto& c : cases) {
    const auto result = parse_answer<Session>(answer(c.status, c.body));
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_EQ(result.error(), c.error) << c.body << " gave " << result.error().message();
  }
}

// The status and the text pass through unchanged; only the error type differs.
TEST(AnswerError, KeepsTheKindOfTheAnswerRulesFailure) {
  EXPECT_EQ(answer_error(json::AnswerError::http(502, "down")), AccountError::http(502, "down"));
  EXPECT_EQ(answer_error(json::AnswerError::state("unexpected answer: x")),
            AccountError::state("unexpected answer: x"));
}

}  // namespace
}  // namespace corvane::account
