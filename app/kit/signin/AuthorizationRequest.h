#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/kit/signin/AuthConfiguration.h"

namespace corvane::app::kit {

struct SignInOptions {
  std::optional<std::string> orgHint;
  std::optional<std::string> loginHint;
  std::optional<std::string> prompt;
  std::optional<std::int64_t> maxAge;

  bool operator==(const SignInOptions&) const = default;
};

// Proof key for code exchange (S256).
namespace PKCE {
// `bytes` bytes from the system's secure generator as unpadded base64url.
std::string randomToken(std::size_t bytes);
// Base64url of the SHA-256 of the verifier's UTF-8 bytes.
std::string challenge(const std::string& verifier);
}  // namespace PKCE

// One browser sign-in: the URL to open and the secrets its callback and code exchange are checked
// against.
struct AuthorizationRequest {
  AuthorizationRequest(const AuthConfiguration& configuration, const std::string& endpoint,
                       const SignInOptions& options);

  // The code the callback carries. Throws AuthError: "state mismatch", "issuer mismatch",
  // authorizationFailed for an "error" item, "missing code".
  std::string code(const std::string& callback, const std::string& issuer) const;

  std::string url;
  std::string state;
  std::string nonce;
  std::string codeVerifier;
};

// Opens the sign-in page and gives the URL the service redirected to.
class BrowserAuthenticating {
 public:
  virtual ~BrowserAuthenticating() = default;
  virtual async::Task<std::string> authenticate(std::string url, std::string callback, bool ephemeral) = 0;
  // Ends a waiting `authenticate` as cancelled by the user; a browser that cannot be stopped from
  // here ignores it.
  virtual void cancel() {}
};

}  // namespace corvane::app::kit
