#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JWTClaims.h"

namespace corvane::app::kit {

// A stored token set that could not be read back: malformed JSON, a missing required key or a
// key of the wrong type.
class TokenDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The person an access token names.
struct Principal {
  std::string subject;
  // Absent differs from every present id, the empty one included.
  std::optional<std::string> organizationId;

  bool operator==(const Principal&) const = default;

  // The organisation id ("-" when absent), ":", the subject.
  std::string key() const;
};

// What the organisation's sign-in issued, plus the sign-in session's own generation counter.
struct TokenSet {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::string> idToken;
  std::string tokenType;
  Date expiresAt;
  std::int64_t generation = 0;

  bool operator==(const TokenSet&) const = default;

  // The stored form: one compact JSON object, "expiresAt" in seconds since 2001-01-01 UTC.
  std::string toJSON() const;
  // Throws TokenDecodingError.
  static TokenSet fromJSON(std::string_view text);

  std::optional<JWTClaims> accessClaims() const;
  std::optional<std::string> subject() const;
  std::optional<std::string> organizationId() const;
  std::optional<std::string> sessionId() const;
  std::optional<Principal> principal() const;
  // True exactly when more than `minimumLifetime` seconds are left at `at`.
  bool isFresh(Date at, double minimumLifetime) const;
};

// Seconds between 1970-01-01 and 2001-01-01, both UTC: the stored form counts from the latter.
inline constexpr double referenceDateOffset = 978307200.0;

}  // namespace corvane::app::kit
