/*
 * Checks the conversion of milliseconds since 1970 to UTC text, first against fixed texts,
 * including times outside years 0000 to 9999, then by reading the text back with
 * groupbase::iso_millis.
 */
#include "devservice/logic/utc_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "groupbase/iso_time.h"

namespace corvane::devservice {
namespace {

TEST(UtcText, KnownTimes) {
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  // The -1 case needs rounding down: dividing toward zero would put it in second 0 of 1970 instead
  // of the last second of 1969.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1'700'000'000'000, "2023-11-14T22:13:20.000Z"},
      {951'782'400'123, "2000-02-29T00:00:00.123Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      // Beyond what the text can hold: clamped to its first and last millisecond.
      {INT64_MIN, "0000-01-01T00:00:00.000Z"},
      {INT64_MAX, "9999-12-31T23:59:59.999Z"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(utc_text(cases[i].millis), cases[i].text) << "case " << i;
  }
}

TEST(UtcText, ReadsBackToTheSameMillisecond) {
  // Around month, leap-day and century edges, and before 1970.
  const std::int64_t times[] = {0,
                                1,
                                -86'400'001,
                                68'255'999'999,      // 1972-02-29T23:59:59.999Z
                                4'107'542'400'000,   // 2100-03-01T00:00:00.000Z
                                -2'203'891'200'001,  // just before 1900-03-01
                                1'709'251'199'999,   // 2024-02-29T23:59:59.999Z
                                1'700'000'000'000 + 30LL * 86'400'000 + 1};
  for (const std::int64_t time : times) {
    EXPECT_EQ(groupbase::iso_millis(utc_text(time)), time) << utc_text(time);
  }
}

}  // namespace
}  // namespace corvane::devservice
