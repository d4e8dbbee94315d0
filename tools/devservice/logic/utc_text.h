#pragma once

#include <cstdint>
#include <string>

namespace corvane::devservice {

// The certificate time text of a Unix time in milliseconds: "YYYY-MM-DDTHH:MM:SS.mmmZ", read back
// to the same value by room::iso_millis. Times outside the years 0000 to 9999 are clamped to the
// first or last millisecond of that range, the only years the text can hold.
std::string utc_text(std::int64_t unix_millis);

}  // namespace corvane::devservice
