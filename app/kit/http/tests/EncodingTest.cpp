/*
 * Pins down the text formats of the HTTP kit: base64url, form bodies, token claims and JSON
 * values. Most tests walk a table of inputs and expected results and print the case index on
 * failure. The claims tests build their tokens with the base64url encoder tested here, so a fault
 * in that encoder shows up in them as well. Several expectations fix an exact boundary or a
 * refusal, and callers may depend on either.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/kit/http/Base64URL.h"
#include "app/kit/http/FormEncoding.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/http/JWTClaims.h"
#include "app/kit/http/tests/TestBytes.h"

namespace corvane::app::kit {
namespace {

TEST(Base64URL, EncodesWithoutPaddingInTheURLAlphabet) {
  EXPECT_EQ(Base64URL::encode(Bytes{}), "");
  EXPECT_EQ(Base64URL::encode(bytesOf("abc")), "YWJj");
  // The bits 11111011 11111111 split into 62, 63 and 60 (the last four bits filled up with two
  // zeros), giving "-", "_" and "8"; the first two differ from the standard alphabet.
  EXPECT_EQ(Base64URL::encode(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_EQ(Base64URL::encode(Bytes{0xFB, 0xFF, 0xBF, 0x01}), "-_-_AQ");
}

// Decoding is more lenient than encoding: both alphabets are read, and padding may be full,
// partial or absent. It stays strict about whitespace, padding inside the text and a length that
// leaves one character over.
TEST(Base64URL, DecodesTable) {
  struct Case {
    std::string_view text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"YWJj", bytesOf("abc")},
      {"-_8", Bytes{0xFB, 0xFF}},
      {"+/8=", Bytes{0xFB, 0xFF}},  // standard alphabet, padded
      {"YQ==", bytesOf("a")},
      {"YQ", bytesOf("a")},
      {"YQ=", bytesOf("a")},    // padded up to a whole group, then read
      {"YWJjZ", std::nullopt},  // 4n+1 characters
      {"Y", std::nullopt},
      {"YW Jj", std::nullopt},  // whitespace
      {"YWJj\n", std::nullopt},
      {"YQ==YWJj", std::nullopt},  // padding inside
      {"YWJj=", std::nullopt},
      {"Y===", std::nullopt},
      {"YW*j", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Base64URL::decode(cases[i].text), cases[i].bytes) << "case " << i << ": " << cases[i].text;
  }
}

// Lengths 0 to 39 cover each remainder modulo 3, and so each size of last group. The cast wraps
// the byte values modulo 256: 200, 237, then 274 becomes 18.
TEST(Base64URL, RoundTripsEveryLength) {
  Bytes bytes;
  for (int length = 0; length < 40; ++length) {
    EXPECT_EQ(Base64URL::decode(Base64URL::encode(bytes)), bytes) << length;
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 200));
  }
}

// A space becomes "%20" and not "+", while a real plus becomes "%2B". Pairs keep their given
// order, and no pairs at all give an empty body.
TEST(FormEncoding, EncodesTable) {
  struct Case {
    FormEncoding::Pairs pairs;
    std::string body;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"grant_type", "authorization_code"}, {"redirect_uri", "com.corvane.chat://callback/x"}},
       "grant_type=authorization_code&redirect_uri=com.corvane.chat%3A%2F%2Fcallback%2Fx"},
      {{{"a b", "c d"}}, "a%20b=c%20d"},
      {{{"plus", "1+1"}}, "plus=1%2B1"},
      {{{"name", "Ren\xC3\xA9"}}, "name=Ren\xC3\xA9"},     // a letter of another script stays
      {{{"price", "5\xE2\x82\xAC"}}, "price=5%E2%82%AC"},  // a currency sign is escaped
      {{{"keep", "-._~"}, {"escape", "&=?#%"}}, "keep=-._~&escape=%26%3D%3F%23%25"},
      {{{"digits", "\xD9\xA3"}}, "digits=\xD9\xA3"},  // ARABIC-INDIC DIGIT THREE
      {{{"bad",
         "\xFF"
         "a"}},
       "bad=%FFa"},  // a stray byte is escaped alone
      {{{"empty", ""}}, "empty="},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(textOf(FormEncoding::encode(cases[i].pairs)), cases[i].body) << "case " << i;
  }
}

// Only the payload varies between tokens; the first and last parts are fixed text.
std::string tokenWith(std::string_view payload) {
  return "eyJhbGciOiJub25lIn0." + Base64URL::encode(bytesOf(payload)) + ".c2ln";
}

TEST(JWTClaims, ReadsTheMiddlePartOnlyWhenThereAreThreeParts) {
  const std::string payload =
      R"({"sub":"u1","iss":"https://id.example","nonce":"n","exp":1700000000.5,"auth_time":10})";
  const auto claims = JWTClaims::fromToken(tokenWith(payload));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->subject(), "u1");
  EXPECT_EQ(claims->issuer(), "https://id.example");
  EXPECT_EQ(claims->nonce(), "n");
  ASSERT_TRUE(claims->expiresAt());
  // The half second is exact in a double, so comparing for equality is sound here and shows that
  // fractions of a second are kept.
  EXPECT_EQ(claims->expiresAt()->time_since_epoch().count(), 1700000000.5);
  EXPECT_EQ(claims->authTime()->time_since_epoch().count(), 10.0);
  ASSERT_NE((*claims)["sub"], nullptr);
  EXPECT_EQ((*claims)["missing"], nullptr);

  const std::string encoded = Base64URL::encode(bytesOf(payload));
  // Each of these gives no claims at all instead of an exception. The last one has three parts,
  // but its empty payload is not JSON.
  const std::string absent[] = {
      "a." + encoded,           // two parts
      "a." + encoded + ".b.c",  // four parts
      "a." + encoded + ".b.",   // four, the last empty
      tokenWith("[1,2]"),       // an array payload
      tokenWith("\"text\""),
      tokenWith("{\"sub\":"),  // not JSON
      "a.%%%.b",               // not base64url
      "..",
  };
  for (std::size_t i = 0; i < std::size(absent); ++i) {
    EXPECT_FALSE(JWTClaims::fromToken(absent[i])) << "case " << i << ": " << absent[i];
  }
  // Empty header and signature are not read.
  EXPECT_TRUE(JWTClaims::fromToken("." + encoded + "."));
}

// A claim of the wrong type reads as absent and is not converted: the text "1700000000" is no
// expiry, yet the number 0 is one. In an audience list the 1 is skipped and "a" and "b" stay; a
// single string becomes a list of one.
TEST(JWTClaims, AccessorsTakeOnlyTheirType) {
  struct Case {
    std::string payload;
    std::vector<std::string> audiences;
    bool hasExpiry;
    bool hasSubject;
  };
  const Case cases[] = {
      {R"({"aud":["a",1,"b"],"exp":"1700000000","sub":5})", {"a", "b"}, false, false},
      {R"({"aud":"only","exp":0,"sub":"s"})", {"only"}, true, true},
      {R"({"aud":{"a":1},"exp":null})", {}, false, false},
      {R"({})", {}, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto claims = JWTClaims::fromToken(tokenWith(cases[i].payload));
    ASSERT_TRUE(claims) << i;
    EXPECT_EQ(claims->audiences(), cases[i].audiences) << "case " << i;
    EXPECT_EQ(claims->expiresAt().has_value(), cases[i].hasExpiry) << "case " << i;
    EXPECT_EQ(claims->subject().has_value(), cases[i].hasSubject) << "case " << i;
  }
}

TEST(JSONValue, ReadsEachCase) {
  EXPECT_EQ(JSONValue::parse("true").boolValue(), true);
  EXPECT_FALSE(JSONValue::parse("true").numberValue());
  EXPECT_EQ(JSONValue::parse("1").numberValue(), 1.0);
  EXPECT_FALSE(JSONValue::parse("1").boolValue());
  EXPECT_TRUE(JSONValue::parse(" null ").isNull());
  EXPECT_EQ(JSONValue::parse("\"x\"").stringValue(), "x");
  // This is 2^64 - 1, beyond a signed 64-bit integer; as a double it rounds to 2^64, on both sides
  // of the comparison.
  EXPECT_EQ(JSONValue::parse("18446744073709551615").numberValue(), 18446744073709551615.0);
  EXPECT_EQ(JSONValue::parse("-2").intValue(), -2);
  const JSONValue nested = JSONValue::parse(R"({"b":[1,"two",{"c":null}],"a":false})");
  const JSONValue expected =
      JSONValue::Object{{"a", false}, {"b", JSONValue::Array{1, "two", JSONValue::Object{{"c", JSONValue::Null{}}}}}};
  EXPECT_EQ(nested, expected);
}

TEST(JSONValue, RefusesWhatIsNotOneJSONValue) {
  // Nesting 600 deep is refused while 500 is accepted further down, so the depth limit lies
  // between the two.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string notOne[] = {"", "tru", "{\"a\":1", "1 2", "[1,]", "{'a':1}", "\"\xFF\"", "1e400", deep, "NaN"};
  for (std::size_t i = 0; i < std::size(notOne); ++i) {
    EXPECT_THROW(JSONValue::parse(notOne[i]), JSONError) << "case " << i;
    EXPECT_FALSE(JSONValue::tryParse(notOne[i])) << "case " << i;
  }
  const std::string fine = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(JSONValue::tryParse(fine));
}

// A whole number counts as an integer only strictly between -9e15 and 9e15. That range lies below
// 2^53 (about 9.007e15), where a double still holds each integer exactly, as 8999999999999999
// shows.
TEST(JSONValue, IntValueTable) {
  struct Case {
    double number;
    std::optional<std::int64_t> integer;
  };
  const Case cases[] = {
      {3.0, 3},
      {3.5, std::nullopt},
      {1e16, std::nullopt},
      {-7.0, -7},
      {0.0, 0},
      {9e15, std::nullopt},
      {8999999999999999.0, 8999999999999999},
      {-9e15, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(JSONValue(cases[i].number).intValue(), cases[i].integer) << "case " << i;
  }
  // Neither text that looks like a number nor a boolean is converted.
  EXPECT_FALSE(JSONValue("3").intValue());
  EXPECT_FALSE(JSONValue(true).intValue());
}

TEST(JSONValue, EqualityAndWriting) {
  EXPECT_EQ(JSONValue::parse(R"({"a":1,"b":2})"), JSONValue::parse(R"({"b":2,"a":1})"));
  EXPECT_NE(JSONValue::parse("[1,2]"), JSONValue::parse("[2,1]"));
  EXPECT_NE(JSONValue(1.0), JSONValue(true));
  EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":null})"));
  EXPECT_NE(JSONValue(JSONValue::Null{}), JSONValue(JSONValue::Array{}));

  const JSONValue value = JSONValue::parse(R"({"n":3.0,"f":3.5,"big":1e16,"s":"é\"","l":[true,null]})");
  // Keys come out sorted, whatever order they were read in, and 3.0 is written as 3. Reading the
  // text back still gives an equal value, since 1 and 1.0 are the same number here.
  EXPECT_EQ(value.dump(), R"({"big":1e+16,"f":3.5,"l":[true,null],"n":3,"s":"é\""})");
  EXPECT_EQ(JSONValue::parse(value.dump()), value);
  EXPECT_EQ(JSONValue(1e300).dump(), "1e+300");
  // JSON has no way to write infinity, so writing throws.
  EXPECT_THROW((void)JSONValue(std::numeric_limits<double>::infinity()).dump(), JSONError);
}

}  // namespace
}  // namespace corvane::app::kit
