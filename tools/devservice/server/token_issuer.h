#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/secret_bytes.h"

// The development sign-in service: an OpenID Connect issuer for test users that signs in whoever
// "login_hint" names, at once, with the authorisation code flow and PKCE (S256). Its tokens are
// JSON Web Tokens signed with Ed25519 ("EdDSA"), whose public key its JWKS lists. No Qt and no
// network here: the server hands it decoded query and form fields and sends what it answers.
namespace corvane::devservice::server {

class StateStore;

using Fields = std::vector<std::pair<std::string, std::string>>;

struct IssuerOptions {
  std::string issuer;                      // "https://127.0.0.1:PORT/api/auth"
  std::string client_id;                   // the one public client it serves
  std::vector<std::string> redirect_uris;  // where it may send the browser back, compared exactly
  std::string org;                         // the "org_id" of its access tokens
  std::int64_t access_lifetime_s = 3600;
  std::int64_t code_lifetime_s = 60;
};

struct IssuerAnswer {
  std::uint16_t status = 200;
  std::string body;                     // JSON, or empty with a redirect
  std::optional<std::string> location;  // 302 to here
};

// Who an access token speaks for.
struct AccessGrant {
  std::string user;
  std::string org;
  std::string token_id;         // its "jti"
  std::uint64_t expires_s = 0;  // its "exp"
};

class TokenIssuer {
 public:
  // `signing_seed`: the 32-byte Ed25519 seed of its token key. `store` keeps the refresh tokens
  // and must outlive the issuer.
  TokenIssuer(IssuerOptions options, const crypto::SecretBytes& signing_seed, StateStore& store);

  [[nodiscard]] const IssuerOptions& options() const noexcept { return options_; }
  [[nodiscard]] std::string discovery() const;
  [[nodiscard]] std::string jwks() const;

  // GET ".../oauth2/authorize": a redirect with a code (or an OAuth error) to the registered
  // redirect URI; 400 without a redirect when the client or redirect URI is not the registered one.
  IssuerAnswer authorize(const Fields& query, std::int64_t now_ms);
  // POST ".../oauth2/token": the code exchange and the refresh.
  IssuerAnswer token(const Fields& form, std::int64_t now_ms);
  // POST ".../oauth2/revoke": 200 whatever the token was (RFC 7009).
  IssuerAnswer revoke(const Fields& form);

  // The user and organisation of a valid access token of this issuer; nothing otherwise.
  [[nodiscard]] std::optional<AccessGrant> check_access(std::string_view token, std::int64_t now_ms) const;
  // Every access token issued so far is refused from now on (a test control).
  void expire_access_tokens();
  // Access tokens and codes still remembered (for tests: expired ones are forgotten).
  [[nodiscard]] std::size_t remembered_access_tokens() const { return issued_access_.size() + refused_access_.size(); }
  [[nodiscard]] std::size_t remembered_codes() const { return codes_.size(); }

  // The user id a login hint names: the hint itself when it is a valid id, else its part before
  // "@" when that is; nothing otherwise.
  static std::optional<std::string> user_of_hint(std::string_view hint);

 private:
  struct PendingCode {
    std::string user;
    std::string redirect_uri;
    std::string challenge;
    std::string nonce;
    std::int64_t expires_ms = 0;
    bool used = false;
    std::string refresh_token;  // issued with it, revoked when the code comes back
  };

  IssuerAnswer exchange_code(const Fields& form, std::int64_t now_ms);
  IssuerAnswer refresh(const Fields& form, std::int64_t now_ms);
  IssuerAnswer tokens_for(const std::string& user, const std::string& nonce,
                          const std::optional<std::string>& refresh_token, std::int64_t now_ms);
  [[nodiscard]] std::string signed_token(const std::string& claims) const;
  // The claims of an access token signed by this issuer, expired or not.
  [[nodiscard]] std::optional<AccessGrant> read_access(std::string_view token) const;

  IssuerOptions options_;
  crypto::Ed25519SigningKey key_;
  std::string key_id_;
  StateStore& store_;
  std::map<std::string, PendingCode, std::less<>> codes_;
  // Token ids with their "exp": an id is forgotten once its token has expired, since the expiry
  // alone refuses it from then on.
  std::map<std::string, std::uint64_t, std::less<>> issued_access_;
  std::map<std::string, std::uint64_t, std::less<>> refused_access_;  // expired early or revoked
};

}  // namespace corvane::devservice::server
