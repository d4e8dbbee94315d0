/*
 * Turns the token endpoint's bodies into values for the session and checks the claims of an id
 * token. `makeTokens` decodes through `Body::decode` and fills gaps from what its caller already
 * holds. It does not call `validateIDToken`, so checking the id token is a separate step for the
 * caller. Bodies that cannot be read give an absent value from the decoding functions, which
 * `makeTokens` turns into an AuthError.
 */
#include "app/kit/signin/TokenAnswer.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "app/kit/http/JSONValue.h"
#include "app/kit/http/JWTClaims.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit::TokenAnswer {
namespace {

// Seconds an answer may give for a token's life: far beyond any real one, and far from the
// limits of the date arithmetic.
constexpr double longestLifetime = 1e10;

std::optional<JSONValue> parsed(const Bytes& body) {
  return JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// A member that is absent or null gives absent; one of the wrong type makes the answer unreadable.
template <class Read>
bool readOptional(const JSONValue::Object& object, const char* key, Read read) {
  // True means "nothing wrong", not "found": for an absent or null member `read` is not called and
  // its target stays empty.
  auto found = object.find(key);
  if (found == object.end() || found->second.isNull()) return true;
  return read(found->second);
}

bool readText(const JSONValue::Object& object, const char* key, std::optional<std::string>& out) {
  return readOptional(object, key, [&out](const JSONValue& value) {
    out = value.stringValue();
    return out.has_value();
  });
}

}  // namespace

std::optional<Body> Body::decode(const Bytes& body) {
  auto document = parsed(body);
  const auto* object = document ? document->objectValue() : nullptr;
  if (!object) return std::nullopt;
  auto access = object->find("access_token");
  if (access == object->end() || !access->second.stringValue()) return std::nullopt;
  Body decoded;
  decoded.accessToken = *access->second.stringValue();
  // The chain stops at the first member of the wrong type and the half-filled `decoded` is
  // dropped. An "expires_in" of "3600", a string, thus makes the answer undecodable even with a
  // good access token.
  const bool readable = readText(*object, "refresh_token", decoded.refreshToken) &&
                        readText(*object, "id_token", decoded.idToken) &&
                        readText(*object, "token_type", decoded.tokenType) &&
                        readOptional(*object, "expires_in", [&decoded](const JSONValue& value) {
                          decoded.expiresIn = value.numberValue();
                          return decoded.expiresIn.has_value();
                        });
  if (!readable) return std::nullopt;
  return decoded;
}

TokenSet makeTokens(const Bytes& body, Date now, std::int64_t generation,
                    const std::optional<std::string>& refreshToken, const std::optional<std::string>& heldIdToken) {
  auto decoded = Body::decode(body);
  if (!decoded) throw AuthError::invalidResponse("token response");
  // The fallback stands until a better source replaces it. An "expires_in" of 3600 gives now +
  // 3600 s and the token is not opened; a token that is no readable JWT, or has no "exp", keeps
  // the 300 s.
  Date expiresAt = now + std::chrono::duration<double>(300);
  if (decoded->expiresIn) {
    // 1e12 is cut to 1e10, while -5 is kept and gives an expiry already past.
    const double seconds = std::clamp(*decoded->expiresIn, -longestLifetime, longestLifetime);
    expiresAt = now + std::chrono::duration<double>(seconds);
  } else if (auto claims = JWTClaims::fromToken(decoded->accessToken)) {
    if (auto exp = claims->expiresAt()) expiresAt = *exp;
  }
  TokenSet tokens;
  tokens.accessToken = std::move(decoded->accessToken);
  // An answer may leave the refresh token out when no new one is issued; carrying the held one
  // over keeps the session refreshable.
  tokens.refreshToken = decoded->refreshToken ? std::move(decoded->refreshToken) : refreshToken;
  tokens.idToken = decoded->idToken ? std::move(decoded->idToken) : heldIdToken;
  tokens.tokenType = decoded->tokenType.value_or("Bearer");
  tokens.expiresAt = expiresAt;
  tokens.generation = generation;
  return tokens;
}

void validateIDToken(const std::optional<std::string>& idToken, const std::string& nonce,
                     const AuthConfiguration& configuration, Date now) {
  if (!idToken) return;
  auto claims = JWTClaims::fromToken(*idToken);
  if (!claims) throw AuthError::invalidResponse("id token");
  // Compared as exact text, so an issuer differing only by a trailing slash is refused.
  if (claims->issuer() != configuration.issuer) throw AuthError::invalidResponse("id token issuer");
  const auto audiences = claims->audiences();
  if (std::find(audiences.begin(), audiences.end(), configuration.clientId) == audiences.end()) {
    throw AuthError::invalidResponse("id token audience");
  }
  if (claims->nonce() != nonce) throw AuthError::invalidResponse("id token nonce");
  // An expiry 59 s ago still passes and one 61 s ago fails. A token without "exp" is not refused
  // here.
  if (auto exp = claims->expiresAt(); exp && *exp < now - std::chrono::duration<double>(60)) {
    throw AuthError::invalidResponse("id token expired");
  }
}

std::optional<std::string> errorCode(const Bytes& body) {
  auto document = parsed(body);
  const auto* object = document ? document->objectValue() : nullptr;
  if (!object) return std::nullopt;
  auto found = object->find("error");
  // The caller cannot tell an unreadable body from one without a textual "error": both give
  // absent.
  return found == object->end() ? std::nullopt : found->second.stringValue();
}

}  // namespace corvane::app::kit::TokenAnswer
