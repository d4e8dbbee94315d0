/*
 * Checks the values that service requests and answers are built from: method names, request
 * defaults, error contents, the temporary-or-final verdict on failures, dates, answer wrappers,
 * and paths and URLs. Everything runs on literal input with no transport, timer or fixture, so no
 * test depends on another. Most tests are tables of input and expected result, and a failing row
 * prints its input, label or index. The pieces meet in two places: APIError values go to
 * FailurePolicy as exception pointers, and the result of apiPath goes into joinAPIURL.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/async/Cancellation.h"
#include "app/kit/http/tests/TestBytes.h"
#include "app/kit/service/APIDecoding.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/APIRequest.h"
#include "app/kit/service/FailurePolicy.h"

namespace corvane::app::kit {
namespace {

// Matching is exact in both directions. A method survives the trip to text and back, while lower
// case, mixed case, an unlisted name, empty text and a trailing space give no value rather than a
// near match.
TEST(HTTPMethod, TakesExactlyTheFiveUpperCaseNames) {
  for (const auto method :
       {HTTPMethod::get, HTTPMethod::post, HTTPMethod::put, HTTPMethod::patch, HTTPMethod::delete_}) {
    EXPECT_EQ(httpMethodFromRaw(rawValue(method)), method) << rawValue(method);
  }
  // The enumerator has its underscore because delete is a C++ keyword; the text sent must not show
  // it.
  EXPECT_EQ(rawValue(HTTPMethod::delete_), "DELETE");
  for (const char* other : {"get", "Post", "HEAD", "", "DELETE "}) EXPECT_FALSE(httpMethodFromRaw(other)) << other;
}

TEST(APIRequest, ABodyWithoutContentTypeIsJSONAndTheJSONFormFixesItsDefaults) {
  // No content type is passed to either request. With a body the constructor fills in JSON;
  // without one the field has to stay empty, so that a GET does not announce content it lacks.
  const APIRequest plain(HTTPMethod::post, "/x", {}, bytesOf("{}"), std::nullopt, {}, std::nullopt, 5, std::nullopt,
                         false);
  EXPECT_EQ(plain.contentType, "application/json");
  const APIRequest bodiless(HTTPMethod::get, "/x", {}, std::nullopt, std::nullopt, {}, std::nullopt, 5, std::nullopt,
                            false);
  EXPECT_FALSE(bodiless.contentType);

  // The JSON form is given no query, headers, timeout or sign-in flag, so what is checked below
  // are its own defaults. A change to them affects each caller that relies on the short form.
  const auto json =
      APIRequest::json(HTTPMethod::put, "/y", JSONValue::Object{{"a", 1}}, "key-1", Principal{"sub", "org"});
  EXPECT_EQ(json.body, bytesOf(R"({"a":1})"));
  EXPECT_EQ(json.contentType, "application/json");
  EXPECT_TRUE(json.query.empty());
  EXPECT_TRUE(json.headers.empty());
  EXPECT_EQ(json.timeout, 20);
  EXPECT_TRUE(json.authenticated);
  EXPECT_EQ(json.idempotencyKey, "key-1");
  EXPECT_EQ(json.expectedPrincipal, (Principal{"sub", "org"}));
}

TEST(APIError, ReadsTheServiceRefusalFromItsBody) {
  struct Case {
    const char* body;
    std::optional<std::string> message;
    std::optional<std::string> code;
  };
  // A string under "error" wins over "message", and a value of another type is passed over:
  // {"error":7,"message":"fallback","code":9} gives the message "fallback" and no code. An array,
  // HTML or an empty body gives neither, yet still makes a server error with its status.
  const Case cases[] = {
      {R"({"error":"taken","message":"m","code":"NAME_TAKEN"})", "taken", "NAME_TAKEN"},
      {R"({"message":"only message"})", "only message", std::nullopt},
      {R"({"error":7,"message":"fallback","code":9})", "fallback", std::nullopt},
      {R"(["error","x"])", std::nullopt, std::nullopt},
      {"<html>bad gateway</html>", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto error = APIError::fromAnswer(409, bytesOf(cases[i].body));
    ASSERT_EQ(error.kind(), APIError::Kind::server) << i;
    EXPECT_EQ(error.message(), cases[i].message) << i;
    EXPECT_EQ(error.code(), cases[i].code) << i;
    // An empty answer is stored as no body at all, as checked after the loop, so the last row
    // needs the empty default to compare equal.
    EXPECT_EQ(error.body().value_or(Bytes{}), bytesOf(cases[i].body)) << i;
    EXPECT_EQ(error.status(), 409) << i;
  }
  EXPECT_FALSE(APIError::fromAnswer(500, {}).body());
  // Parsed data is offered for a JSON object only: [1] is valid JSON but has no keys to look up.
  EXPECT_FALSE(APIError::fromAnswer(500, bytesOf("[1]")).data());
  EXPECT_EQ(APIError::fromAnswer(500, bytesOf(R"({"n":2})")).data()->at("n"), JSONValue(2));
}

TEST(APIError, MachineCodesAndBodyReading) {
  // The flag in TransportError separates a time-out from other network failures, and the machine
  // code follows that flag, not the text.
  EXPECT_EQ(APIError::transport(TransportError(true, "slow")).code(), "TIMEOUT");
  EXPECT_EQ(APIError::transport(TransportError(false, "down")).code(), "NETWORK");
  EXPECT_EQ(APIError::auth(AuthError::accountChanged()).code(), "ACCOUNT_CHANGED");
  EXPECT_FALSE(APIError::auth(AuthError::sessionEnded()).code());
  EXPECT_FALSE(APIError::updateRequired().code());
  EXPECT_FALSE(APIError::decoding("x").status());

  // This reader throws when "n" is absent or not an integer. decodeBody has to turn that into an
  // empty result, as it does for text that is not JSON and for an error that has no answer behind
  // it.
  const auto readN = [](const JSONValue& value) { return answerObject(value, "").at("n").intValue().value(); };
  EXPECT_EQ(APIError::fromAnswer(400, bytesOf(R"({"n":3})")).decodeBody(readN), 3);
  EXPECT_FALSE(APIError::fromAnswer(400, bytesOf(R"({"m":3})")).decodeBody(readN));
  EXPECT_FALSE(APIError::fromAnswer(400, bytesOf("not json")).decodeBody(readN));
  EXPECT_FALSE(APIError::updateRequired().decodeBody(readN));

  // Equality looks past the kind to the contents, the detail text or the status here, so tests can
  // compare a whole error in one step.
  EXPECT_EQ(APIError::decoding("a"), APIError::decoding("a"));
  EXPECT_NE(APIError::decoding("a"), APIError::decoding("b"));
  EXPECT_NE(APIError::fromAnswer(400, {}), APIError::fromAnswer(401, {}));
}

TEST(FailurePolicy, StandardTable) {
  struct Case {
    // An exception pointer, because the policy judges failures of unrelated types and not just
    // APIError.
    std::exception_ptr failure;
    bool temporary;
    const char* what;
  };
  const auto server = [](int status, std::optional<std::string> code = std::nullopt) {
    return std::make_exception_ptr(APIError::server(status, std::move(code), std::nullopt, {}));
  };
  // A code can make a refusal temporary that its status alone would not: 403 is final, but 403
  // with ACCOUNT_CHANGED is temporary, and 409 depends on whether the code is REQUEST_IN_PROGRESS
  // or CONFLICT. Sign-in failures are split by cause. A bare DecodingError or JSONError is final,
  // since the same bytes would fail again, while a cancellation counts as temporary.
  const Case cases[] = {
      {std::make_exception_ptr(APIError::transport(TransportError(true, "t"))), true, "time-out"},
      {std::make_exception_ptr(APIError::transport(TransportError(false, "n"))), true, "offline"},
      {server(401), true, "401"},
      {server(408), true, "408"},
      {server(429), true, "429"},
      {server(500), true, "500"},
      {server(503), true, "503"},
      {server(409, "REQUEST_IN_PROGRESS"), true, "in progress"},
      {server(403, "ACCOUNT_CHANGED"), true, "changed code"},
      {server(400), false, "400"},
      {server(403), false, "403"},
      {server(404), false, "404"},
      {server(409, "CONFLICT"), false, "409 other code"},
      {std::make_exception_ptr(APIError::updateRequired()), false, "update"},
      {std::make_exception_ptr(APIError::decoding("d")), false, "decoding"},
      {std::make_exception_ptr(APIError::auth(AuthError::refreshUnavailable())), true, "refresh unavailable"},
      {std::make_exception_ptr(APIError::auth(AuthError::accountChanged())), true, "account changed"},
      {std::make_exception_ptr(APIError::auth(AuthError::sessionEnded())), false, "session ended"},
      {std::make_exception_ptr(APIError::auth(AuthError::notSignedIn())), false, "not signed in"},
      {std::make_exception_ptr(DecodingError(DecodingError::Kind::keyNotFound, "", "x")), false, "reader"},
      {std::make_exception_ptr(JSONError("bad")), false, "JSON"},
      {std::make_exception_ptr(async::CancelledError()), true, "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailurePolicy::standard().isTemporary(c.failure), c.temporary) << c.what;

  // The custom codes and statuses replace the standard ones instead of adding to them. Thus 404
  // becomes temporary, and ACCOUNT_CHANGED no longer rescues a 400.
  const FailurePolicy custom{{"BUSY"}, {404}};
  EXPECT_TRUE(custom.isTemporary(server(404)));
  EXPECT_TRUE(custom.isTemporary(server(400, "BUSY")));
  EXPECT_FALSE(custom.isTemporary(server(400, "ACCOUNT_CHANGED")));
}

TEST(APIDate, ReadsInternetDateTimesWithAndWithoutFractions) {
  const double second = 1714566645;  // 2024-05-01T12:30:45Z
  struct Case {
    const char* text;
    double seconds;
  };
  // An offset is taken off the local time to reach UTC: 14:30:45+02:00 is 12:30:45Z, and
  // 10:00:45.5-02:30 is 12:30:45.5Z. The February row needs the leap day of 2024.
  const Case cases[] = {
      {"2024-05-01T12:30:45Z", second},      {"2024-05-01T12:30:45.250Z", second + 0.25},
      {"2024-05-01T14:30:45+02:00", second}, {"2024-05-01T10:00:45.5-02:30", second + 0.5},
      {"2024-02-29T00:00:00Z", 1709164800},
  };
  for (const auto& c : cases) {
    const auto date = parseAPIDate(c.text);
    ASSERT_TRUE(date) << c.text;
    // Near, not equal: at about 1.7e9 seconds neighbouring doubles lie some 2.4e-7 apart, so a
    // fraction may be rounded a little.
    EXPECT_NEAR(date->time_since_epoch().count(), c.seconds, 1e-6) << c.text;
  }
  // Refused in turn: no time, no zone, a space for the T, a leap day in a common year, month 13,
  // hour 24, a point without digits, trailing text, and nothing at all.
  for (const char* bad :
       {"2024-05-01", "2024-05-01T12:30:45", "2024-05-01 12:30:45Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
        "2024-05-01T24:00:00Z", "2024-05-01T12:30:45.Z", "2024-05-01T12:30:45Zjunk", ""}) {
    EXPECT_FALSE(parseAPIDate(bad)) << bad;
  }
}

TEST(APIDate, AFailedDateNamesTheTextAsReceived) {
  try {
    readAPIDate(JSONValue("2024-05-01"), "items.0.createdAt");
    FAIL() << "a date alone was read";
  } catch (const DecodingError& error) {
    // The received text and the place in the answer are kept apart, in detail and codingPath, and
    // the text must also show in what(), which is what a plain exception handler sees.
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.detail(), "Bad date 2024-05-01");
    EXPECT_EQ(error.codingPath(), "items.0.createdAt");
    EXPECT_NE(std::string(error.what()).find("Bad date 2024-05-01"), std::string::npos);
  }
  // A JSON number is refused too, not read as seconds since the epoch.
  EXPECT_THROW(readAPIDate(JSONValue(12), "at"), DecodingError);
}

TEST(AnswerWrappers, EnvelopeAndCursorPage) {
  // The wrappers pass this reader the path of the value it is given. It puts that path into its
  // error, which is how a failure deep in a page can name its element.
  const auto readInt = [](const JSONValue& value, const std::string& path) {
    const auto number = value.intValue();
    if (!number) throw DecodingError(DecodingError::Kind::typeMismatch, path, "expected an integer");
    return *number;
  };
  // Keys the wrapper does not know are ignored, but a missing "data" or an answer that is not an
  // object throws.
  EXPECT_EQ(Envelope<std::int64_t>::read(JSONValue::parse(R"({"data":4,"x":1})"), readInt).data, 4);
  EXPECT_THROW(Envelope<std::int64_t>::read(JSONValue::parse(R"({"dat":4})"), readInt), DecodingError);
  EXPECT_THROW(Envelope<std::int64_t>::read(JSONValue::parse("[4]"), readInt), DecodingError);

  const auto page = CursorPage<std::int64_t>::read(JSONValue::parse(R"({"data":[1,2],"nextCursor":"c2"})"), readInt);
  EXPECT_EQ(page.data, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(page.nextCursor, "c2");
  // A null cursor and an absent one both mean that there is no next page.
  EXPECT_FALSE(
      CursorPage<std::int64_t>::read(JSONValue::parse(R"({"data":[],"nextCursor":null})"), readInt).nextCursor);
  EXPECT_FALSE(CursorPage<std::int64_t>::read(JSONValue::parse(R"({"data":[]})"), readInt).nextCursor);
  try {
    (void)CursorPage<std::int64_t>::read(JSONValue::parse(R"({"data":[1,"x"]})"), readInt);
    FAIL();
  } catch (const DecodingError& error) {
    // Elements count from zero, so the "x" in [1,"x"] is reported at data.1.
    EXPECT_EQ(error.codingPath(), "data.1");
  }
}

TEST(APIURL, JoinsBaseAndPathWithOneSlash) {
  struct Case {
    const char* base;
    const char* path;
    std::vector<URLQueryItem> query;
    const char* url;
  };
  // One slash joins the parts whichever side brings it. The base's own query stays if no items are
  // given and is replaced if there are some, so v=1 disappears in the row with "a b". An item
  // without a value is written as its bare name. In the path an existing %2F is left as it is,
  // while a raw ? or # is encoded so that it cannot start a query or fragment.
  const Case cases[] = {
      {"https://chat.example/api", "/public/client-errors", {}, "https://chat.example/api/public/client-errors"},
      {"https://chat.example/api/", "public/client-errors", {}, "https://chat.example/api/public/client-errors"},
      {"https://chat.example/api/", "/x", {}, "https://chat.example/api/x"},
      {"https://chat.example/api", "x", {}, "https://chat.example/api/x"},
      {"https://chat.example", "/x", {}, "https://chat.example/x"},
      {"https://chat.example:8443/api?v=1", "/x", {}, "https://chat.example:8443/api/x?v=1"},
      {"https://chat.example/api?v=1",
       "/x",
       {{"a b", "c&d=e"}, {"flag", std::nullopt}},
       "https://chat.example/api/x?a%20b=c%26d%3De&flag"},
      {"https://chat.example/api", "/rooms/a%2Fb", {}, "https://chat.example/api/rooms/a%2Fb"},
      {"https://chat.example/api", "/a?b#c", {}, "https://chat.example/api/a%3Fb%23c"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinAPIURL(c.base, c.path, c.query), c.url) << c.base << " + " << c.path;
  // The base needs both a scheme and a host; without either there is nothing to send to.
  EXPECT_THROW(joinAPIURL("/relative", "/x", {}), APIPathError);
  EXPECT_THROW(joinAPIURL("https:///nohost", "/x", {}), APIPathError);
}

TEST(APIPath, EachIdStaysOneSegment) {
  struct Case {
    const char* id;
    const char* path;
  };
  // An id is taken as raw text and encoded once, percent sign included, so "%2F" becomes %252F and
  // decodes back to the same three characters. Three dots have no special meaning in a path and
  // pass unchanged.
  const Case cases[] = {
      {"r1", "/rooms/r1/files"},           {"a/b", "/rooms/a%2Fb/files"},       {"x?y", "/rooms/x%3Fy/files"},
      {"%2F", "/rooms/%252F/files"},       {"a b#c", "/rooms/a%20b%23c/files"}, {"...", "/rooms/.../files"},
      {"\xC3\xA9", "/rooms/%C3%A9/files"},
  };
  for (const auto& c : cases) EXPECT_EQ(apiPath("/rooms/{}/files", {c.id}), c.path) << c.id;
  EXPECT_EQ(apiPath("/rooms/{}/files/{}", {"r", "f"}), "/rooms/r/files/f");
  // Encoding cannot help with these: dots are unreserved characters, and a dot segment would be
  // resolved away, while an empty id would leave two slashes in a row.
  for (const char* refused : {"..", ".", ""}) {
    EXPECT_THROW(apiPath("/rooms/{}/files", {refused}), APIPathError) << refused;
  }
  // The number of ids must match the number of placeholders; too few and too many both throw.
  EXPECT_THROW(apiPath("/rooms/{}/files/{}", {"r"}), APIPathError);
  EXPECT_THROW(apiPath("/rooms/{}", {"r", "f"}), APIPathError);
  // Whatever the id, the joined URL keeps the fixed parts where they were.
  EXPECT_EQ(joinAPIURL("https://h/api", apiPath("/rooms/{}/files", {"../../admin"}), {}),
            "https://h/api/rooms/..%2F..%2Fadmin/files");
}

}  // namespace
}  // namespace corvane::app::kit
