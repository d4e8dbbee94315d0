#pragma once

#include <string>
#include <string_view>

namespace corvane::account::transport {

// `value` percent-encoded for a query string, byte by byte over its UTF-8 bytes: ASCII letters,
// digits and ! ' ( ) * - . _ ~ stay as they are (what a browser's component encoding leaves
// alone); every other byte becomes "%" and two upper-case hexadecimal digits, so a space is
// always %20, never "+". Used for the ids put into query strings; key names, "=", "&" and
// numbers are written plainly by the callers.
[[nodiscard]] std::string query(std::string_view value);

}  // namespace corvane::account::transport
