#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "json/answer.h"
#include "json/read.h"

namespace corvane::account {

// An answer the host received, whatever its status. Failures of the host itself (no answer at
// all) come as an AccountError instead.
struct Response {
  crypto::Bytes body;        // as received, possibly empty
  std::uint16_t status = 0;  // the HTTP status as received

  // 200 to 299 inclusive.
  [[nodiscard]] bool ok() const noexcept { return json::is_success(status); }
  [[nodiscard]] std::string_view text() const noexcept { return json::as_text(body); }

  friend bool operator==(const Response&, const Response&) = default;
};

}  // namespace corvane::account
