#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/http/Bytes.h"
#include "app/kit/secrets/TokenSet.h"
#include "app/kit/signin/AuthConfiguration.h"

// What the sign-in session makes of the token endpoint's answers: the token set of a 200 answer,
// the check of its id token, and the error of a refused refresh.
namespace corvane::app::kit::TokenAnswer {

// The answer's JSON: "access_token" a string (required); "refresh_token", "id_token" and
// "token_type" strings, "expires_in" a number, each optional (null counts as absent). Absent when
// the body is not such an object (a member of the wrong type included).
struct Body {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::string> idToken;
  std::optional<std::string> tokenType;
  std::optional<double> expiresIn;

  static std::optional<Body> decode(const Bytes& body);
};

// The tokens of an answer at `now`. Fallbacks: `refreshToken` for a missing refresh token,
// `heldIdToken` for a missing id token, "Bearer" for the type, and for the expiry the access
// token's "exp" claim, else now plus 300 s. Throws AuthError invalidResponse "token response" for
// a body that does not decode.
TokenSet makeTokens(const Bytes& body, Date now, std::int64_t generation,
                    const std::optional<std::string>& refreshToken, const std::optional<std::string>& heldIdToken);

// Checks the claims of an id token, when there is one: issuer, audience, nonce and expiry with
// 60 s of grace. Throws AuthError invalidResponse "id token", "id token issuer", "id token
// audience", "id token nonce" or "id token expired". The signature is not examined.
void validateIDToken(const std::optional<std::string>& idToken, const std::string& nonce,
                     const AuthConfiguration& configuration, Date now);

// The "error" member of a refused refresh's body when it is a string.
std::optional<std::string> errorCode(const Bytes& body);

}  // namespace corvane::app::kit::TokenAnswer
