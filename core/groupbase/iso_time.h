#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::groupbase {

// The Unix time in milliseconds of a certificate time: YYYY-MM-DDTHH:MM:SSZ, optionally with a
// fraction after the seconds (".f" with one or more digits; digits past the third are checked but
// dropped, not rounded). UTC only ("Z", upper case). Fields must be plain digits; the year is any
// of 0000 to 9999, the month 1 to 12, the day 1 to 31 for every month, the hour 0 to 23, the
// minute 0 to 59 and the second 0 to 60. Impossible dates count on into the next month (02-31 is
// 3 March) and second 60 into the next minute. Times before 1970 are negative. Nothing for any
// other text.
std::optional<int64_t> iso_millis(std::string_view text);

}  // namespace corvane::groupbase
