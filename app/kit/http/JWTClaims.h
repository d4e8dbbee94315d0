#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"

namespace corvane::app::kit {

// The claims of a compact JSON Web Token, read WITHOUT checking its signature: for what a token
// received over TLS from its issuer says about the person and its expiry, never for trust.
struct JWTClaims {
  JSONValue::Object raw;

  // Absent unless the token has exactly three dot-separated parts whose middle one is base64url of
  // a JSON object. The header and the signature are not read.
  static std::optional<JWTClaims> fromToken(std::string_view token);

  const JSONValue* operator[](const std::string& name) const;

  std::optional<std::string> subject() const { return text("sub"); }
  std::optional<std::string> issuer() const { return text("iss"); }
  std::optional<std::string> nonce() const { return text("nonce"); }
  // "exp" and "auth_time": numbers of seconds since 1970-01-01 UTC.
  std::optional<Date> expiresAt() const { return date("exp"); }
  std::optional<Date> authTime() const { return date("auth_time"); }
  // "aud" as a string gives one audience; as an array its string elements, in order.
  std::vector<std::string> audiences() const;

 private:
  std::optional<std::string> text(const std::string& name) const;
  std::optional<Date> date(const std::string& name) const;
};

}  // namespace corvane::app::kit
