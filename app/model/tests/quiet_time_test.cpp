// The quiet-hours clock times: lenient reading of what other clients stored, ASCII writing.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/model/values/QuietTime.h"

namespace corvane::app::model {
namespace {

TEST(QuietTime, ReadsTable) {
  struct Case {
    std::string text;
    std::optional<ClockTime> time;
  };
  const Case cases[] = {
      {"22:00", ClockTime{22, 0}},
      {"07:00", ClockTime{7, 0}},
      {"6:5", ClockTime{6, 5}},
      {"23:59", ClockTime{23, 59}},
      {"::22::30::", ClockTime{22, 30}},  // empty pieces dropped
      {"ab:22:10", ClockTime{22, 10}},    // a piece that is no number is dropped
      {"+7:+05", ClockTime{7, 5}},
      {"22:00:00", std::nullopt},  // three numbers
      {"ab:10", std::nullopt},     // one number
      {"2200", std::nullopt},
      {"", std::nullopt},
      {":", std::nullopt},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"-1:30", std::nullopt},
      {"\xd9\xa2\xd9\xa2:\xd9\xa0\xd9\xa0", std::nullopt},  // Arabic-Indic digits "٢٢:٠٠"
      {"99999999999999999999999:10", std::nullopt},         // the overflowing piece is dropped
      {" 7:10", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(readQuietTime(cases[i].text), cases[i].time) << "case " << i << ": " << cases[i].text;
  }
}

TEST(QuietTime, WritesTwoAsciiDigitsEach) {
  EXPECT_EQ(writeQuietTime({22, 0}), "22:00");
  EXPECT_EQ(writeQuietTime({7, 5}), "07:05");
  EXPECT_EQ(writeQuietTime({0, 0}), "00:00");
  for (int hour = 0; hour < 24; ++hour) {
    for (int minute = 0; minute < 60; minute += 7) {
      EXPECT_EQ(readQuietTime(writeQuietTime({hour, minute})), (ClockTime{hour, minute}));
    }
  }
}

}  // namespace
}  // namespace corvane::app::model
