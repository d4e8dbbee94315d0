#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/kit/http/Bytes.h"

// Form bodies ("application/x-www-form-urlencoded") of sign-in requests.
namespace corvane::app::kit::FormEncoding {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "name=value" pieces joined by "&", in order. Letters, marks and digits of every script and the
// four characters "-", ".", "_", "~" stay as they are; every other character becomes its UTF-8
// bytes as "%XX" (a blank is "%20", never "+"). A byte that is not part of valid UTF-8 is escaped
// on its own. No pairs give no bytes.
Bytes encode(const Pairs& pairs);

// One text escaped as above.
std::string percentEncode(std::string_view text);

}  // namespace corvane::app::kit::FormEncoding
