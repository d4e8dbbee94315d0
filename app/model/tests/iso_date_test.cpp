// The strict internet date-time reader and the pause writer.
#include "app/model/values/IsoDate.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace corvane::app::model {
namespace {

using namespace std::chrono;

// Runs date texts through parseInternetDateTime and instants through formatFractionalISO. The
// reader either refuses a text or gives an instant in UTC, and its Fraction argument decides
// whether fractional seconds must be there or must not. Dates in the right form but outside the
// clock's range are not refused: they take the nearest end.
TEST(InternetDateTime, ReadsOnlyTheExactForm) {
  const Instant base = sys_days{2024y / 2 / 29} + 12h + 30min + 45s;
  struct Case {
    std::string text;
    Fraction fraction;
    std::optional<Instant> want;
  };
  // The offset is taken off to reach UTC: 14:30:45 at +02:00 and 07:00:45 at -05:30 are both
  // 12:30:45. Fraction digits past the ninth are dropped, so .123456789123 gives 123456789 ns. 29
  // February fails in 2023, which is no leap year.
  const Case cases[] = {
      {"2024-02-29T12:30:45.123Z", Fraction::required, base + 123ms},
      {"2024-02-29T12:30:45.1Z", Fraction::required, base + 100ms},
      {"2024-02-29T12:30:45.123456789123Z", Fraction::required, base + 123456789ns},
      {"2024-02-29T14:30:45.000+02:00", Fraction::required, base},
      {"2024-02-29T07:00:45.000-05:30", Fraction::required, base},
      {"2024-02-29T12:30:45Z", Fraction::required, std::nullopt},
      {"2024-02-29T12:30:45Z", Fraction::forbidden, base},
      {"2024-02-29T12:30:45.1Z", Fraction::forbidden, std::nullopt},
      {"2024-02-29T12:30:45.Z", Fraction::required, std::nullopt},
      {"2024-02-29t12:30:45.123z", Fraction::required, std::nullopt},
      {"2024-02-29T12:30:45.123", Fraction::required, std::nullopt},
      {"2024-02-29T12:30:45.123Z ", Fraction::required, std::nullopt},
      {"2024-02-29T12:30:45.123+0200", Fraction::required, std::nullopt},
      {"2023-02-29T12:30:45.123Z", Fraction::required, std::nullopt},
      {"2024-13-01T12:30:45.123Z", Fraction::required, std::nullopt},
      {"2024-02-29T24:00:00.000Z", Fraction::required, std::nullopt},
      {"2024-02-29T12:60:00.000Z", Fraction::required, std::nullopt},
      {"2024-02-29", Fraction::forbidden, std::nullopt},
      {"", Fraction::forbidden, std::nullopt},
      {"+024-02-29T12:30:45Z", Fraction::forbidden, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInternetDateTime(c.text, c.fraction), c.want) << c.text;
}

TEST(InternetDateTime, DatesPastTheClocksRangeClampToItsEnds) {
  // The clock counts nanoseconds in 64 bits: about 1677-09-21 to 2262-04-11.
  struct Case {
    std::string text;
    Fraction fraction;
    Instant want;
  };
  // The last two rows lie just inside the range and must come back exact, so clamping may not
  // start a day early. An offset of 23:59 pushes two of the dates still further out, past the
  // years 9999 and 1000.
  const Case cases[] = {
      {"9999-12-31T23:59:59.000Z", Fraction::required, Instant::max()},
      {"9999-12-31T23:59:59.999999999-23:59", Fraction::required, Instant::max()},
      {"2262-04-12T00:00:00Z", Fraction::forbidden, Instant::max()},
      {"0000-01-01T00:00:00.000Z", Fraction::required, Instant::min()},
      {"1677-09-20T00:00:00Z", Fraction::forbidden, Instant::min()},
      {"1000-01-01T00:00:00.000+23:59", Fraction::required, Instant::min()},
      {"2262-04-10T00:00:00.5Z", Fraction::required, Instant{sys_days{2262y / 4 / 10} + 500ms}},
      {"1677-09-22T00:00:00Z", Fraction::forbidden, Instant{sys_days{1677y / 9 / 22}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInternetDateTime(c.text, c.fraction), c.want) << c.text;
}

TEST(InternetDateTime, PauseEndIsUtcWithThreeFractionDigits) {
  // 45678 us is 45 ms and 678 us. The writer cuts to .045 where rounding would give .046, so
  // reading it back lands 678 us earlier.
  const Instant at = sys_days{2026y / 12 / 14} + 5h + 7min + 9s + 45678us;
  EXPECT_EQ(formatFractionalISO(at), "2026-12-14T05:07:09.045Z");
  EXPECT_EQ(parseInternetDateTime(formatFractionalISO(at), Fraction::required), at - 678us);
  // Before the epoch the split must round down: -1 ms is second -1 plus 999 ms.
  EXPECT_EQ(formatFractionalISO(Instant{} - 1ms), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace corvane::app::model
