// The answer rule: success statuses read the record, failures take their reason from the body.
#include "json/answer.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace corvane::json {
namespace {

// One required unsigned field, enough to provoke missing, duplicate, negative and fractional
// refusals.
struct Counter {
  std::uint64_t n = 0;
  static constexpr auto json_record() { return record("Counter", field("n", &Counter::n)); }
};

// A null message falls through to the error field, while an empty one is used as it is. A body
// that cannot be read as the error record gives up its reason entirely: in `{"message":"a"} x` the
// trailing byte discards even the readable "a", and the status number takes its place.
TEST(AnswerFailure, ReasonIsMessageElseErrorElseRequestFailed) {
  const struct {
    std::uint16_t status;
    std::string body;
    std::string reason;
  } cases[] = {
      {400, R"({"message":"Show this","error":"bad_thing"})", "Show this"},
      {400, R"({"error":"bad_thing"})", "bad_thing"},
      {400, R"({"message":null,"error":"bad_thing"})", "bad_thing"},
      {400, R"({"message":"","error":"bad_thing"})", ""},  // present, even empty
      {409, R"({"message":"m","extra":{"a":[[1],{"b":[]}]}})", "m"},
      {500, "", "request failed (500)"},
      {500, "{}", "request failed (500)"},
      {500, "[]", "request failed (500)"},
      {500, "Internal Server Error", "request failed (500)"},
      {500, R"({"message":"a","message":"b"})", "request failed (500)"},  // a key twice: not an ErrorBody
      {500, R"({"message":5})", "request failed (500)"},
      {500, R"({"message":"a"} x)", "request failed (500)"},
      {404, R"(["m","e"])", "m"},  // the array form of the record
      {0, "", "request failed (0)"},
  };
  for (const auto& c : cases) {
    const AnswerError failure = answer_failure(c.status, c.body);
    EXPECT_EQ(failure.kind(), AnswerError::Kind::Http) << c.body;
    EXPECT_EQ(failure.status(), c.status) << c.body;
    EXPECT_EQ(failure.message(), c.reason) << c.body;
  }
}

TEST(ReadAnswer, StatusesFrom200To299AreSuccess) {
  // Works for both outcomes: a success reads `n` and passes over the unknown `message`, a failure
  // takes `message` as its reason and passes over `n`.
  const std::string body = R"({"n":3,"message":"m"})";
  // Holds both ends of the success range; 199 and 300 below are their nearest neighbours outside
  // it.
  const std::uint16_t successes[] = {200, 201, 204, 299};
  for (const std::uint16_t status : successes) {
    const auto answer = read_answer<Counter>(status, body);
    ASSERT_TRUE(answer.has_value()) << status;
    EXPECT_EQ(answer->n, 3u);
  }
  const std::uint16_t failures[] = {100, 199, 300, 302, 404, 500};
  for (const std::uint16_t status : failures) {
    const auto answer = read_answer<Counter>(status, body);
    ASSERT_FALSE(answer.has_value()) << status;
    EXPECT_EQ(answer.error(), AnswerError::http(status, "m")) << status;
  }
}

// The reason is the reader's refusal behind a fixed prefix, place included. The column is that of
// the last byte read when the fault was noticed: for `{"n":1,"n":2}` it is 10, the closing quote
// of the second key, before its value is reached.
TEST(ParseAnswer, ARefusedBodyIsAnUnexpectedAnswer) {
  const struct {
    std::string body;
    std::string reason;
  } cases[] = {
      {R"({"n":3} {"n":4})", "unexpected answer: trailing characters at line 1 column 9"},
      {R"({"n":-1})", "unexpected answer: invalid value: integer `-1`, expected u64 at line 1 column 7"},
      {R"({"n":1.0})", "unexpected answer: invalid type: floating point `1.0`, expected u64 at line 1 column 8"},
      {R"({"n":1,"n":2})", "unexpected answer: duplicate field `n` at line 1 column 10"},
      {"{}", "unexpected answer: missing field `n` at line 1 column 2"},
      {"",
       "unexpected answer: syntax error while parsing value - unexpected end of input; expected '[', '{', or "
       "a literal at line 1 column 0"},
  };
  for (const auto& c : cases) {
    const auto answer = parse_answer<Counter>(c.body);
    ASSERT_FALSE(answer.has_value()) << c.body;
    EXPECT_EQ(answer.error(), AnswerError::state(c.reason)) << c.body;
  }
  // The largest 64-bit value must arrive without rounding, and each kind of JSON whitespace is
  // allowed around the record.
  EXPECT_EQ(parse_answer<Counter>(" {\"n\":18446744073709551615} \t\n\r").value().n, UINT64_MAX);
  // Generic objects compare by content, so the order of keys in the text makes no difference.
  EXPECT_EQ(parse_answer<Value>(R"({"b":1,"a":2})").value(), parse_json_value(R"({"a":2,"b":1})").value());
}

// The value's form is free, but there must be exactly one. Even a 204 with no body is therefore an
// error, of kind State and not Http, because the status itself was a success.
TEST(ReadEmptyAnswer, ASuccessBodyMustStillBeOneJsonValue) {
  EXPECT_TRUE(read_empty_answer(200, "{}").has_value());
  EXPECT_TRUE(read_empty_answer(200, "null").has_value());
  EXPECT_TRUE(read_empty_answer(200, "true").has_value());
  EXPECT_TRUE(read_empty_answer(201, R"({"unused":[1,2]})").has_value());

  const auto empty = read_empty_answer(204, "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), AnswerError::Kind::State);
  // Only the prefix is checked here; the exact wording for an empty text is covered by the
  // ParseAnswer cases.
  EXPECT_TRUE(empty.error().message().starts_with("unexpected answer: ")) << empty.error().message();

  const auto trailing = read_empty_answer(200, "{}x");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error(), AnswerError::state("unexpected answer: trailing characters at line 1 column 3"));

  // A failure status never demands a JSON body: the reason rule applies, and an empty body falls
  // back to the status number.
  EXPECT_EQ(read_empty_answer(403, R"({"message":"No","error":"forbidden"})").error(), AnswerError::http(403, "No"));
  EXPECT_EQ(read_empty_answer(403, "").error(), AnswerError::http(403, "request failed (403)"));
}

}  // namespace
}  // namespace corvane::json
