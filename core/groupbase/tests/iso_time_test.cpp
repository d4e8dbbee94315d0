// Certificate times: the strict UTC text form and its count of milliseconds.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "groupbase/iso_time.h"

namespace corvane::groupbase {
namespace {

struct TimeCase {
  const char* text;
  std::optional<int64_t> millis;  // nothing: refused
};

TEST(IsoMillis, ReadsUtcTimes) {
  const TimeCase cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.000Z", 1000},
      {"1970-01-01T00:00:00.1Z", 100},
      {"1970-01-01T00:00:00.12Z", 120},
      {"1970-01-01T00:00:00.123456Z", 123},
      {"1970-01-01T00:00:00.9999999999999999999999999Z", 999},  // digits past the third: no rounding
      {"1970-01-01T00:00:60Z", 60'000},
      {"1970-01-01T00:01:00Z", 60'000},
      {"1970-01-01T23:59:60Z", 86'400'000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1969-12-31T23:59:59Z", -1000},
      {"0000-01-01T00:00:00Z", -62'167'219'200'000},
      {"9999-12-31T23:59:59.999Z", 253'402'300'799'999},
      {"1970-01-31T00:00:00Z", 30 * 86'400'000LL},
      {"1970-02-31T00:00:00Z", 61 * 86'400'000LL},  // counts on: 3 March
      {"1970-03-03T00:00:00Z", 61 * 86'400'000LL},
      {"2000-02-29T00:00:00Z", 951'782'400'000},  // a leap day of a 400th year
      {"2000-03-01T00:00:00Z", 951'868'800'000},
      {"1900-03-01T00:00:00Z", -2'203'891'200'000},  // 1900 had no 29 February
      {"2024-06-15T12:34:56.789Z", 1'718'454'896'789},
      {"0000-02-29T00:00:00Z", -62'162'121'600'000},  // year 0 is a leap year
  };
  for (const auto& c : cases) EXPECT_EQ(iso_millis(c.text), c.millis) << c.text;
}

TEST(IsoMillis, RefusesEveryOtherForm) {
  const char* const cases[] = {
      "1970-01-01T00:00:00.Z",      // no fraction digit
      "1970-01-01T00:00:00+00:00",  // offset
      "1970-01-01T00:00:00.000+00:00",
      "1970-01-01 00:00:00Z",  // space
      "1970-01-01t00:00:00z",  // lower case
      "1970-01-01T00:00:00z",
      "1970-01-01T00:00:00",   // no zone
      "1970-13-01T00:00:00Z",  // month
      "1970-00-01T00:00:00Z",
      "1970-01-00T00:00:00Z",  // day
      "1970-01-32T00:00:00Z",
      "1970-01-01T24:00:00Z",  // hour
      "1970-01-01T00:60:00Z",  // minute
      "1970-01-01T00:00:61Z",  // second
      "+970-01-01T00:00:00Z",  // signs in fields
      "1970-01-01T-1:00:00Z",
      "1970-+1-01T00:00:00Z",
      "1970-01-01T 1:00:00Z",
      "197a-01-01T00:00:00Z",
      "1970-01-01T00:00:00,5Z",  // comma
      "1970-01-01T00:00:00.5aZ",
      "1970-01-01T00:00:00.5 Z",
      "1970-01-01T00:00:00xZ",
      "1970/01/01T00:00:00Z",
      "70-01-01T00:00:00Z",
      "19700-01-01T00:00:00Z",
      "1970-1-01T00:00:00Z",
      "",
      "Z",
      "1970-01-01T00:00:0Z",
  };
  for (const char* text : cases) EXPECT_EQ(iso_millis(text), std::nullopt) << text;
}

}  // namespace
}  // namespace corvane::groupbase
