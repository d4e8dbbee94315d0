/*
 * Issues and checks the tokens of a small OpenID Connect provider for one client. authorize()
 * stores a short-lived code bound to the user, redirect URI and PKCE challenge; token() trades it
 * for signed tokens, or renews an access token from a refresh token. Codes and the ids of issued
 * and refused access tokens are held in this object, while refresh tokens and people go to the
 * state store. check_access() needs no record of a token to accept it: the signature and claims
 * decide, and the refused ids are the exception list. Callers pass the time in, in milliseconds,
 * while tokens count in seconds.
 */
#include "devservice/server/token_issuer.h"

#include <algorithm>
#include <utility>

#include "account/link_ids.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "devservice/server/state_store.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::devservice::server {
namespace {

// A view without a copy: the text must outlive its use.
crypto::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string b64url_text(std::string_view text) { return keys::to_b64url(bytes_of(text)); }

// 32 bytes become 43 characters that need no escaping in a URL or form.
std::string random_token(std::size_t bytes) { return keys::to_b64url(crypto::random_bytes(bytes).view()); }

// The value of the field `name`; nothing when it is absent, empty or given more than once (RFC 6749
// 3.1: parameters must not repeat).
std::optional<std::string> field(const Fields& fields, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [key, value] : fields) {
    if (key != name) continue;
    if (found != nullptr) return std::nullopt;
    found = &value;
  }
  if (found == nullptr || found->empty()) return std::nullopt;
  return *found;
}

// The error goes out as a JSON body with no redirect. Errors that belong to the client's redirect
// URI are built by the fail helper in authorize().
IssuerAnswer oauth_error(std::uint16_t status, std::string_view error, std::string_view description) {
  return {status, json::json_text(json::Value::Object{{"error", error}, {"error_description", description}}), {}};
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // char may be signed; without the cast a byte such as 0xC3 would be negative, and the shift
    // below would index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // The high half first, then the low one: a space is 0x20, so 2 and 0 give %20, and a colon,
      // 0x3A, gives %3A.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Appends to the URI as it stands and encodes just the names and values. "app:/cb" with code and
// state becomes "app:/cb?code=x&state=y"; a URI that already has a query is continued with an
// ampersand.
std::string with_query(const std::string& uri, const Fields& fields) {
  std::string out = uri;
  char separator = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : fields) {
    out += separator;
    out += percent_encoded(key) + "=" + percent_encoded(value);
    separator = '&';
  }
  return out;
}

// RFC 7636 4.1: 43 to 128 characters of the unreserved set.
bool valid_verifier(std::string_view verifier) {
  return verifier.size() >= 43 && verifier.size() <= 128 && std::all_of(verifier.begin(), verifier.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_' || c == '~';
         });
}

// Collects the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of the text matched. Only a difference in length returns early.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

// The key id is the start of the public key's SHA-256, 8 bytes or 11 characters, so the same seed
// gives the same id after a restart. It is computed from key_, which therefore has to be
// initialised before key_id_; the order of declaration in the class decides that.
TokenIssuer::TokenIssuer(IssuerOptions options, const crypto::SecretBytes& signing_seed, StateStore& store)
    : options_(std::move(options)),
      key_(crypto::Ed25519SigningKey::from_seed(signing_seed.view()).value()),
      key_id_(keys::to_b64url(crypto::ByteView(crypto::sha256(key_.public_key())).first(8))),
      store_(store) {}

// The lists repeat what authorize() and token() check for, such as the response type, the grants
// and S256, so a change there belongs here too. Clients have no secret, hence "none" as the
// authentication method.
std::string TokenIssuer::discovery() const {
  const std::string& base = options_.issuer;
  return json::json_text(json::Value::Object{
      {"issuer", base},
      {"authorization_endpoint", base + "/oauth2/authorize"},
      {"token_endpoint", base + "/oauth2/token"},
      {"revocation_endpoint", base + "/oauth2/revoke"},
      {"jwks_uri", base + "/.well-known/jwks.json"},
      {"response_types_supported", json::Value::Array{"code"}},
      {"grant_types_supported", json::Value::Array{"authorization_code", "refresh_token"}},
      {"subject_types_supported", json::Value::Array{"public"}},
      {"id_token_signing_alg_values_supported", json::Value::Array{"EdDSA"}},
      {"code_challenge_methods_supported", json::Value::Array{"S256"}},
      {"token_endpoint_auth_methods_supported", json::Value::Array{"none"}},
      {"scopes_supported", json::Value::Array{"openid", "profile", "email", "offline_access"}},
  });
}

// Publishes the one public key. Its kid equals the one signed_token() puts into each header, which
// is how a client finds the key for a token.
std::string TokenIssuer::jwks() const {
  return json::json_text(json::Value::Object{{"keys", json::Value::Array{json::Value::Object{
                                                          {"kty", "OKP"},
                                                          {"crv", "Ed25519"},
                                                          {"alg", "EdDSA"},
                                                          {"use", "sig"},
                                                          {"kid", key_id_},
                                                          {"x", keys::to_b64url(key_.public_key())},
                                                      }}}});
}

std::optional<std::string> TokenIssuer::user_of_hint(std::string_view hint) {
  if (account::is_path_id(hint)) return std::string(hint);
  const auto at = hint.find('@');
  if (at != std::string_view::npos && account::is_path_id(hint.substr(0, at))) return std::string(hint.substr(0, at));
  return std::nullopt;
}

// There is no login page: the hint names the user and the answer redirects at once. The checks run
// in a fixed order, because a failure may be sent to the redirect URI only after that URI has been
// found in the registered list.
IssuerAnswer TokenIssuer::authorize(const Fields& query, std::int64_t now_ms) {
  // Until the client and its redirect URI are known good, errors go to the browser, never to a
  // redirect (RFC 6749 4.1.2.1).
  const auto client = field(query, "client_id");
  if (!client || *client != options_.client_id) return oauth_error(400, "invalid_client", "unknown client_id");
  const auto redirect = field(query, "redirect_uri");
  // The whole text must match a registered URI; a longer path or an added query is refused.
  if (!redirect || std::find(options_.redirect_uris.begin(), options_.redirect_uris.end(), *redirect) ==
                       options_.redirect_uris.end()) {
    return oauth_error(400, "invalid_request", "redirect_uri is not registered for this client");
  }
  Fields back;
  const auto state = field(query, "state");
  // Reports an error to the client through its redirect URI. It returns the state, if one was
  // sent, so that the client can match the error to its request.
  const auto fail = [&](std::string_view error, std::string_view description) {
    Fields fields{{"error", std::string(error)}, {"error_description", std::string(description)}};
    if (state) fields.emplace_back("state", *state);
    fields.emplace_back("iss", options_.issuer);
    return IssuerAnswer{302, {}, with_query(*redirect, fields)};
  };
  // A missing value compares unequal to any text, so an absent response_type fails here as well.
  if (field(query, "response_type") != "code") return fail("unsupported_response_type", "only code is served");
  const auto challenge = field(query, "code_challenge");
  // The challenge is just stored at this point. It is compared when the code is exchanged and the
  // client shows the verifier.
  if (!challenge || field(query, "code_challenge_method") != "S256") {
    return fail("invalid_request", "PKCE with S256 is required");
  }
  const auto hint = field(query, "login_hint");
  if (!hint) return fail("login_required", "name the test user in login_hint");
  const auto user = user_of_hint(*hint);
  if (!user) return fail("access_denied", "login_hint names no valid test user");

  // Forget codes that ran out, so a long-running service does not keep them.
  std::erase_if(codes_, [&](const auto& entry) { return entry.second.expires_ms < now_ms; });
  std::string code = random_token(32);
  // The code keeps what the exchange must compare or pass on. A missing nonce is stored as empty
  // text, and the id token then has no nonce claim. The lifetime is in seconds, so 60 would add
  // 60000 to the millisecond clock.
  codes_.emplace(code, PendingCode{*user,
                                   *redirect,
                                   *challenge,
                                   field(query, "nonce").value_or(""),
                                   now_ms + options_.code_lifetime_s * 1000,
                                   false,
                                   {}});
  Fields fields{{"code", code}};
  if (state) fields.emplace_back("state", *state);
  fields.emplace_back("iss", options_.issuer);
  return {302, {}, with_query(*redirect, fields)};
}

// The client is checked before the grant type, for both grants. A missing grant_type matches
// neither and ends as unsupported.
IssuerAnswer TokenIssuer::token(const Fields& form, std::int64_t now_ms) {
  if (field(form, "client_id") != options_.client_id) return oauth_error(401, "invalid_client", "unknown client_id");
  const auto grant = field(form, "grant_type");
  if (grant == "authorization_code") return exchange_code(form, now_ms);
  if (grant == "refresh_token") return refresh(form, now_ms);
  return oauth_error(400, "unsupported_grant_type", "authorization_code or refresh_token");
}

IssuerAnswer TokenIssuer::exchange_code(const Fields& form, std::int64_t now_ms) {
  // Codes that ran out go here too, not only when another sign-in starts.
  const auto code = field(form, "code");
  // Done before the lookup, since erasing the found entry would leave its iterator dangling. A
  // code whose expiry equals now_ms still counts as valid.
  std::erase_if(codes_, [&](const auto& entry) { return entry.second.expires_ms < now_ms; });
  const auto found = code ? codes_.find(*code) : codes_.end();
  if (found == codes_.end() || found->second.expires_ms < now_ms) {
    return oauth_error(400, "invalid_grant", "unknown or expired code");
  }
  // A reference, so that marking the code as used below changes the stored entry.
  PendingCode& pending = found->second;
  // A used code stays in the map until it expires. That is what tells a replay from an unknown
  // code and lets its refresh token be found.
  if (pending.used) {
    // A code that comes back was stolen or replayed: what it gave is withdrawn (RFC 6749 4.1.2).
    store_.revoke_refresh(pending.refresh_token, options_.client_id);
    return oauth_error(400, "invalid_grant", "code already used");
  }
  // A missing redirect_uri also counts as different.
  if (field(form, "redirect_uri") != pending.redirect_uri) {
    return oauth_error(400, "invalid_grant", "redirect_uri differs from the authorization request");
  }
  const auto verifier = field(form, "code_verifier");
  // The format comes first, then the verifier is hashed as authorize()'s caller hashed it and
  // compared with the stored challenge.
  if (!verifier || !valid_verifier(*verifier) ||
      !same_text(keys::to_b64url(crypto::sha256(bytes_of(*verifier))), pending.challenge)) {
    return oauth_error(400, "invalid_grant", "code_verifier does not match the challenge");
  }
  // Set after the last check that can refuse the request, so a wrong verifier or redirect URI does
  // not use the code up.
  pending.used = true;
  // Remembered with the code, so that a second use can withdraw it.
  pending.refresh_token = random_token(32);
  if (auto kept = store_.add_refresh(pending.refresh_token, {pending.user, options_.client_id, pending.nonce, false});
      !kept) {
    return oauth_error(500, "server_error", kept.error());
  }
  // The person is one of the organisation's people from the first sign-in on, named as typed
  // before the "@" (the user id).
  if (auto noted = store_.add_person(pending.user, pending.user); !noted) {
    return oauth_error(500, "server_error", noted.error());
  }
  return tokens_for(pending.user, pending.nonce, pending.refresh_token, now_ms);
}

// The refresh token is neither replaced nor used up: it works until it is revoked. An unknown
// token, a revoked one and one of another client get the same answer, so the caller cannot tell
// them apart.
IssuerAnswer TokenIssuer::refresh(const Fields& form, std::int64_t now_ms) {
  const auto token = field(form, "refresh_token");
  const auto grant = token ? store_.refresh(*token) : std::nullopt;
  if (!grant || grant->revoked || grant->client_id != options_.client_id) {
    return oauth_error(400, "invalid_grant", "unknown or revoked refresh token");
  }
  // Without a refresh token to hand out, the answer carries just a new access token and no id
  // token.
  return tokens_for(grant->user, {}, std::nullopt, now_ms);
}

// Builds the answer for both grants. A refresh token is passed in only on the code exchange, and
// its presence also decides whether an id token is made.
IssuerAnswer TokenIssuer::tokens_for(const std::string& user, const std::string& nonce,
                                     const std::optional<std::string>& refresh_token, std::int64_t now_ms) {
  // Token times are whole seconds, rounded down: 1999 ms becomes 1.
  const std::int64_t now_s = now_ms / 1000;
  const std::int64_t expires = now_s + options_.access_lifetime_s;
  // The random id makes each access token distinct and is the name under which it can be refused
  // later.
  std::string id = random_token(16);
  const std::string access = signed_token(json::json_text(json::Value::Object{{"iss", options_.issuer},
                                                                              {"sub", user},
                                                                              {"org_id", options_.org},
                                                                              {"aud", options_.client_id},
                                                                              {"client_id", options_.client_id},
                                                                              {"iat", now_s},
                                                                              {"exp", expires},
                                                                              {"jti", id}}));
  // Forget what has expired by now: a long-running service must not keep every token it issued.
  const auto expired = [now_s](const auto& entry) {
    // An entry with expiry 1000 goes when now_s reaches 1000, the same second from which
    // check_access() refuses the token by its time. Dropping a refusal therefore does not bring a
    // token back. The test for a negative time comes first, as the cast would turn it into a huge
    // number.
    return now_s < 0 || entry.second <= static_cast<std::uint64_t>(now_s);
  };
  std::erase_if(issued_access_, expired);
  std::erase_if(refused_access_, expired);
  // The id is moved away here, after the token that contains it has been signed. A negative expiry
  // is stored as 0 so that it does not wrap around to a far future.
  issued_access_.emplace(std::move(id), static_cast<std::uint64_t>(std::max<std::int64_t>(expires, 0)));
  json::Value::Object answer{{"access_token", access},
                             {"token_type", "Bearer"},
                             {"expires_in", options_.access_lifetime_s},
                             {"scope", "openid profile email offline_access"}};
  if (refresh_token) {
    answer.emplace("refresh_token", *refresh_token);
    // The id token has no jti claim. read_access() relies on that to keep it from passing as an
    // access token, so adding one here would break the distinction.
    json::Value::Object claims{{"iss", options_.issuer},
                               {"sub", user},
                               {"aud", options_.client_id},
                               {"iat", now_s},
                               {"exp", expires},
                               {"org_id", options_.org},
                               {"email", user + "@example.test"}};
    if (!nonce.empty()) claims.emplace("nonce", nonce);
    answer.emplace("id_token", signed_token(json::json_text(claims)));
  }
  return {200, json::json_text(answer), {}};
}

// Makes a compact JWT: encoded header, dot, encoded claims, dot, signature. The signature is taken
// over the encoded text, which lets a verifier check the bytes it received without rebuilding the
// JSON.
std::string TokenIssuer::signed_token(const std::string& claims) const {
  const std::string header = json::json_text(json::Value::Object{{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", key_id_}});
  std::string input = b64url_text(header) + "." + b64url_text(claims);
  const crypto::Bytes signature = key_.sign(bytes_of(input));
  return input + "." + keys::to_b64url(signature);
}

IssuerAnswer TokenIssuer::revoke(const Fields& form) {
  if (field(form, "client_id") != options_.client_id) return oauth_error(401, "invalid_client", "unknown client_id");
  const auto token = field(form, "token");
  if (!token) return oauth_error(400, "invalid_request", "no token");
  // The token's kind is not asked for. The store is tried first, and a text it does not revoke is
  // then read as an access token.
  if (!store_.revoke_refresh(*token, options_.client_id)) {
    // Perhaps one of its access tokens: refused from now on.
    if (const auto grant = read_access(*token)) refused_access_.emplace(grant->token_id, grant->expires_s);
  }
  // The same answer whether or not the token was known.
  return {200, "{}", {}};
}

// Adds to read_access() the two checks that change over time: the refusals and the expiry.
std::optional<AccessGrant> TokenIssuer::check_access(std::string_view token, std::int64_t now_ms) const {
  auto grant = read_access(token);
  if (!grant || refused_access_.contains(grant->token_id)) return std::nullopt;
  // With an expiry of 1000, a time of 999999 ms is second 999 and passes, while 1000000 ms is
  // refused. A negative time is refused before the cast could wrap it.
  if (now_ms < 0 || static_cast<std::uint64_t>(now_ms / 1000) >= grant->expires_s) return std::nullopt;
  return grant;
}

// Reads a token this issuer signed and leaves expiry and refusal to the caller. revoke() uses it
// directly for that reason, without needing a clock.
std::optional<AccessGrant> TokenIssuer::read_access(std::string_view token) const {
  const std::size_t first = token.find('.');
  const std::size_t last = token.rfind('.');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const auto header = keys::from_b64url(token.substr(0, first));
  const auto payload = keys::from_b64url(token.substr(first + 1, last - first - 1));
  const auto signature = keys::from_b64url(token.substr(last + 1));
  // The signature is checked before any JSON is parsed, so the claims below are text signed with
  // this key. The signed part is everything before the last dot.
  if (!header || !payload || !signature ||
      !crypto::ed25519_verify(key_.public_key(), bytes_of(token.substr(0, last)), *signature)) {
    return std::nullopt;
  }
  const auto head =
      json::parse_json_value(std::string_view(reinterpret_cast<const char*>(header->data()), header->size()));
  const auto claims =
      json::parse_json_value(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  // The header must name EdDSA; a token with another algorithm or none is refused even though its
  // signature matched.
  if (!head || !claims || head->find_text("alg") == nullptr || *head->find_text("alg") != "EdDSA") return std::nullopt;
  const std::string* issuer = claims->find_text("iss");
  const std::string* user = claims->find_text("sub");
  const std::string* org = claims->find_text("org_id");
  const std::string* id = claims->find_text("jti");
  const json::Value* exp = claims->find("exp");
  // Stays null when exp is missing or not an unsigned number, and the token is then refused.
  const std::uint64_t* expires = exp ? exp->as_unsigned() : nullptr;
  // An id token is signed with the same key: only tokens that carry a token id are access tokens.
  if (!issuer || *issuer != options_.issuer || !user || !org || !id || !expires || !account::is_path_id(*user)) {
    return std::nullopt;
  }
  return AccessGrant{*user, *org, *id, *expires};
}

// Refuses the access tokens still listed as issued, whatever lifetime they have left. merge()
// moves over the ids that are not yet refused, and clear() drops those that were in both maps.
// Refresh tokens are untouched, so a client can get a new access token with its own.
void TokenIssuer::expire_access_tokens() {
  refused_access_.merge(issued_access_);
  issued_access_.clear();
}

}  // namespace corvane::devservice::server
