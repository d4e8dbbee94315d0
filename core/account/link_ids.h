#pragma once

#include <string_view>

// Ids that reach this device in service answers, socket frames or scanned texts and then go into
// request paths. They are sent exactly as received, so they are checked first: an id that could
// name another path ("..", "a/b", "x?y") is refused rather than escaped.
namespace corvane::account {

// A link session id: 8 to 80 characters, each an ASCII letter, digit, "-" or "_" (the form a
// link QR text carries).
[[nodiscard]] bool is_link_session_id(std::string_view id) noexcept;

// An org, user or device id: 1 to 128 characters, each an ASCII letter, digit, "-", ".", ":" or
// "_", and neither "." nor "..".
[[nodiscard]] bool is_path_id(std::string_view id) noexcept;

}  // namespace corvane::account
