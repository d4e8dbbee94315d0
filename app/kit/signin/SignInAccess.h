#pragma once

#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/kit/http/HTTPResponse.h"
#include "app/kit/secrets/TokenSet.h"

namespace corvane::app::kit {

// What the API client, the chat transport and the chat socket's request take from the sign-in
// session of their audience: valid tokens, the one shared refresh after a 401, the authorisation
// headers of a request, the DPoP nonce a service sent, and whom the session now belongs to.
// Failures are the session's own (AuthError, TransportError, cancellation).
class SignInAccess {
 public:
  virtual ~SignInAccess() = default;
  virtual async::Task<TokenSet> validTokens() = 0;
  virtual async::Task<TokenSet> refresh() = 0;
  virtual async::Task<HeaderList> authorizationHeaders(TokenSet tokens, std::string method, std::string url) = 0;
  virtual async::Task<void> updateDPoPNonce(std::optional<std::string> nonce) = 0;
  virtual async::Task<std::optional<Principal>> principal() = 0;
};

}  // namespace corvane::app::kit
