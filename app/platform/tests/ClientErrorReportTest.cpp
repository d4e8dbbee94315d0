/*
 * Pins down how a ClientErrorReport is shortened, written as JSON, read back, compared and
 * time-stamped. Most tests start from sample(), which sets just the required texts, and then
 * change the fields they are about. The expected JSON is compared character by character, so a
 * change of key order or spacing fails here.
 */
#include "app/platform/ClientErrorReport.h"

#include <gtest/gtest.h>

#include <QString>

namespace corvane::app::platform {
namespace {

// QString stores UTF-16, so its size counts code units: a four-byte emoji counts as 2, not 4 or 1.
std::size_t utf16Length(const std::string& text) {
  return static_cast<std::size_t>(QString::fromStdString(text).size());
}

// The optional fields stay unset and `fatal` keeps its default, false.
ClientErrorReport sample() {
  ClientErrorReport report;
  report.platform = "linux";
  report.appVersion = "1.4.0";
  report.message = "boom";
  return report;
}

TEST(ClientErrorReportLimits, CutsWholeCharactersOnly) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two code units
  const std::string accented = "e\xCC\x81";      // e + combining acute
  // Three emoji of two units each and two joiners: 8 code units that show as one character.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // The cap is 2000 code units, but a cut never splits a visible character. 1999 letters and an
  // emoji make 2001, so the emoji goes; 1998 and an emoji make exactly 2000, so it stays. The
  // family ends at 2003 and goes whole, although its first two members and their joiner would fit
  // exactly (1995 + 5).
  const Case cases[] = {
      {"2000 ASCII stays", std::string(2000, 'a'), std::string(2000, 'a')},
      {"2001 ASCII loses one", std::string(2001, 'a'), std::string(2000, 'a')},
      {"emoji past the cap goes whole", std::string(1999, 'a') + emoji, std::string(1999, 'a')},
      {"accent straddling the cap goes with its letter", std::string(1999, 'a') + accented + "z",
       std::string(1999, 'a')},
      {"family emoji straddling the cap goes whole", std::string(1995, 'a') + family, std::string(1995, 'a')},
      {"emoji ending exactly at the cap stays", std::string(1998, 'a') + emoji, std::string(1998, 'a') + emoji},
      {"empty stays empty", "", ""},
  };
  for (const auto& c : cases) {
    ClientErrorReport report = sample();
    report.message = c.message;
    const auto limited = report.limited();
    EXPECT_EQ(limited.message, c.expected) << c.name;
    EXPECT_LE(utf16Length(limited.message), 2000u) << c.name;
  }
}

TEST(ClientErrorReportLimits, EachCappedFieldHasItsCapAndTheOthersStay) {
  ClientErrorReport report = sample();
  report.platform = std::string(500, 'p');
  report.appVersion = std::string(100, 'v');
  report.buildNumber = std::string(100, 'b');
  report.osVersion = std::string(100, 'o');
  report.stack = std::string(40000, 's');
  report.route = std::string(300, 'r');
  report.occurredAt = std::string(300, 't');
  const auto limited = report.limited();
  // platform and occurredAt have no cap, so even 500 characters pass unchanged.
  EXPECT_EQ(limited.platform, report.platform);
  EXPECT_EQ(limited.appVersion, std::string(64, 'v'));
  EXPECT_EQ(limited.buildNumber, std::string(64, 'b'));
  EXPECT_EQ(limited.osVersion, std::string(80, 'o'));
  EXPECT_EQ(limited.stack, std::string(16000, 's'));
  EXPECT_EQ(limited.route, std::string(200, 'r'));
  EXPECT_EQ(limited.occurredAt, report.occurredAt);

  // Limiting leaves an absent field absent and does not turn it into an empty string.
  const auto bare = sample().limited();
  EXPECT_FALSE(bare.stack);
  EXPECT_FALSE(bare.buildNumber);
  EXPECT_FALSE(bare.route);
}

TEST(ClientErrorReportJSON, GoldenFormsWithAndWithoutOptionals) {
  ClientErrorReport full = sample();
  full.buildNumber = "412";
  full.osVersion = "6.1.0";
  full.stack = "a\nb";
  full.fatal = true;
  full.route = "update";
  full.occurredAt = "2025-03-07T09:05:00Z";
  EXPECT_EQ(full.json(),
            R"({"platform":"linux","appVersion":"1.4.0","buildNumber":"412","osVersion":"6.1.0",)"
            R"("message":"boom","stack":"a\nb","fatal":true,"route":"update","occurredAt":"2025-03-07T09:05:00Z"})");
  // Absent optionals write no key at all, whereas `fatal` is written even when false.
  EXPECT_EQ(sample().json(), R"({"platform":"linux","appVersion":"1.4.0","message":"boom","fatal":false})");
  EXPECT_EQ(ClientErrorReport::decode(full.json()), full);
  EXPECT_EQ(ClientErrorReport::batchJSON({sample()}),
            R"({"reports":[{"platform":"linux","appVersion":"1.4.0","message":"boom","fatal":false}]})");
}

TEST(ClientErrorReportJSON, DecodingRules) {
  struct Case {
    const char* json;
    bool decodes;
  };
  // platform, appVersion, message and fatal must be present with the right type. An optional field
  // may be null, but a wrong type there, such as route 7, fails the whole report. Unknown keys are
  // ignored, and the byte FF can never occur in valid UTF-8.
  const Case cases[] = {
      {R"({"platform":"linux","appVersion":"1","message":"m","fatal":false})", true},
      {R"({"platform":"linux","appVersion":"1","message":"m"})", false},
      {R"({"platform":"linux","appVersion":"1","message":"m","fatal":"true"})", false},
      {R"({"platform":"linux","appVersion":"1","message":"m","fatal":true,"route":null,"stack":null})", true},
      {R"({"platform":"linux","appVersion":"1","message":"m","fatal":true,"extra":[1,2]})", true},
      {R"({"platform":"linux","appVersion":"1","message":"m","fatal":true,"route":7})", false},
      {R"({"appVersion":"1","message":"m","fatal":true})", false},
      {R"({"platform":"linux","appVersion":1,"message":"m","fatal":true})", false},
      {R"({})", false},
      {R"([])", false},
      {"", false},
      {"{\"platform\":\"\xFF\",\"appVersion\":\"1\",\"message\":\"m\",\"fatal\":true}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientErrorReport::decode(c.json).has_value(), c.decodes) << c.json;
  }
  const auto nullRoute =
      ClientErrorReport::decode(R"({"platform":"linux","appVersion":"1","message":"m","fatal":true,"route":null})");
  ASSERT_TRUE(nullRoute);
  // A null reads the same as a missing key.
  EXPECT_FALSE(nullRoute->route);
}

TEST(ClientErrorReportJSON, BrokenUTF8IsWrittenWithReplacementCharacters) {
  ClientErrorReport report = sample();
  // C3 opens a two-byte sequence, but a space cannot continue it. So that byte alone becomes
  // U+FFFD (EF BF BD) and the space survives.
  report.message = "bad \xC3 byte";
  const auto decoded = ClientErrorReport::decode(report.json());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->message, "bad \xEF\xBF\xBD byte");
}

TEST(ClientErrorReportEquality, AbsentAndEmptyDiffer) {
  ClientErrorReport absent = sample();
  ClientErrorReport empty = sample();
  empty.buildNumber = "";
  // An empty string is a value that is present, so it does not equal an unset one.
  EXPECT_NE(absent, empty);
  EXPECT_EQ(absent, sample());
}

TEST(ClientErrorReportTime, WholeSecondsInUTC) {
  using kit::Date;
  // The fraction is dropped, not rounded: .999 still gives 09:05:00, not 09:05:01.
  EXPECT_EQ(ClientErrorReport::timestamp(Date(std::chrono::duration<double>(1741338300.999))), "2025-03-07T09:05:00Z");
  EXPECT_EQ(ClientErrorReport::timestamp(Date(std::chrono::duration<double>(0))), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace corvane::app::platform
