// Feeds arbitrary bytes to the stored token set's reader and to the unverified token claims. They
// must accept or refuse without crashing; an accepted token set must write and read back with its
// fields intact, and claims must answer every accessor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/kit/http/Base64URL.h"
#include "app/kit/http/JWTClaims.h"
#include "app/kit/secrets/TokenSet.h"

using namespace corvane::app::kit;

namespace {

void touchClaims(const std::optional<JWTClaims>& claims) {
  if (!claims) return;
  (void)claims->subject();
  (void)claims->issuer();
  (void)claims->nonce();
  (void)claims->expiresAt();
  (void)claims->authTime();
  (void)claims->audiences();
  if (const JSONValue* org = (*claims)["org_id"]) (void)org->dump();
}

void readTokenSet(std::string_view text) {
  TokenSet set;
  try {
    set = TokenSet::fromJSON(text);
  } catch (const TokenDecodingError&) {
    return;
  }
  const TokenSet again = TokenSet::fromJSON(set.toJSON());
  if (again.accessToken != set.accessToken || again.refreshToken != set.refreshToken || again.idToken != set.idToken ||
      again.tokenType != set.tokenType || again.generation != set.generation) {
    std::abort();
  }
  if (const auto principal = set.principal()) (void)principal->key();
  (void)set.sessionId();
  (void)set.isFresh(set.expiresAt, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readTokenSet(text);
  touchClaims(JWTClaims::fromToken(text));
  // The same bytes as a token's payload, so that the claims reader sees them as JSON.
  const std::string token = "e30." + Base64URL::encode(Bytes(data, data + size)) + ".sig";
  touchClaims(JWTClaims::fromToken(token));
  TokenSet carrying{token, std::nullopt, token, "Bearer", Date{}, 0};
  if (const auto principal = carrying.principal()) (void)principal->key();
  (void)carrying.sessionId();
  return 0;
}
