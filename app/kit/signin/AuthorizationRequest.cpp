/*
 * Builds the browser sign-in URL and later takes the authorisation code out of the callback. The
 * constructor draws fresh random values, keeps them, and sends the state, the nonce and a hash of
 * the verifier in the query. The same request object must therefore receive the callback, since
 * `code` compares the returned state with the one kept here. The anonymous helpers split and
 * decode the callback's query for it.
 */
#include "app/kit/signin/AuthorizationRequest.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QUrl>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/http/Base64URL.h"
#include "app/kit/http/FormEncoding.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {
namespace {

struct QueryItem {
  std::string name;
  std::optional<std::string> value;
};

std::string percentDecoded(std::string_view text) {
  return QUrl::fromPercentEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

// The query items of a URL: "name=value" pieces split on "&"; a piece without "=" has no value.
// No query (or a URL Qt cannot read) gives none.
std::vector<QueryItem> queryItems(const std::string& text) {
  QUrl url(QString::fromStdString(text));
  if (!url.isValid() || !url.hasQuery()) return {};
  // Still encoded here, so an escaped "&" or "=" inside a value cannot split it; each piece is
  // decoded only after the split.
  std::string query = url.query(QUrl::FullyEncoded).toStdString();
  std::vector<QueryItem> items;
  std::size_t start = 0;
  // `<=` lets a trailing "&" give a last empty piece; the final `end + 1` lies past the size and
  // ends the loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view piece(query.data() + start, end - start);
    // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      items.push_back({percentDecoded(piece), std::nullopt});
    } else {
      items.push_back({percentDecoded(piece.substr(0, equals)), percentDecoded(piece.substr(equals + 1))});
    }
    start = end + 1;
  }
  return items;
}

// The value of the first item of that name; an item without a value counts as missing.
std::optional<std::string> item(const std::vector<QueryItem>& items, std::string_view name) {
  for (const auto& candidate : items) {
    // The first match decides even without a value, so "code&code=x" has no code.
    if (candidate.name == name) return candidate.value;
  }
  return std::nullopt;
}

}  // namespace

std::string PKCE::randomToken(std::size_t bytes) {
  Bytes buffer(bytes);
  if (bytes > 0 && RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("the system's random generator failed");
  }
  return Base64URL::encode(buffer);
}

std::string PKCE::challenge(const std::string& verifier) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  // Hashes the verifier's encoded text, not the random bytes behind it.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return Base64URL::encode(digest);
}

AuthorizationRequest::AuthorizationRequest(const AuthConfiguration& configuration, const std::string& endpoint,
                                           const SignInOptions& options)
    : state(PKCE::randomToken(16)), nonce(PKCE::randomToken(16)), codeVerifier(PKCE::randomToken(32)) {
  std::string scope;
  for (const auto& each : configuration.scopes) scope += (scope.empty() ? "" : " ") + each;
  FormEncoding::Pairs items{
      {"response_type", "code"},
      {"client_id", configuration.clientId},
      {"redirect_uri", configuration.redirectURI},
      {"scope", scope},
      {"resource", configuration.resource},
      {"state", state},
      {"nonce", nonce},
      {"code_challenge", PKCE::challenge(codeVerifier)},
      {"code_challenge_method", "S256"},
  };
  if (options.orgHint) items.emplace_back("org_hint", *options.orgHint);
  if (options.loginHint) items.emplace_back("login_hint", *options.loginHint);
  if (options.prompt) items.emplace_back("prompt", *options.prompt);
  if (options.maxAge) items.emplace_back("max_age", std::to_string(*options.maxAge));

  // Every value is escaped beyond the unreserved characters, so "+" travels as %2B and never
  // reads as a blank.
  Bytes query = FormEncoding::encode(items);
  std::string base = endpoint;
  std::string fragment;
  // The query must stand before a fragment, so the fragment is cut off here and put back at the
  // end.
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.erase(hash);
  }
  char joiner = '?';
  if (auto question = base.find('?'); question != std::string::npos) {
    // "/a" is joined with "?", "/a?x=1" with "&", and "/a?" with nothing.
    joiner = question + 1 == base.size() ? '\0' : '&';
  }
  url = base;
  if (joiner != '\0') url += joiner;
  url.append(query.begin(), query.end());
  url += fragment;
}

std::string AuthorizationRequest::code(const std::string& callback, const std::string& issuer) const {
  auto items = queryItems(callback);
  // Comes first, so that not even an error is believed from a callback of another request; a
  // missing state compares unequal and fails too.
  if (item(items, "state") != state) throw AuthError::invalidResponse("state mismatch");
  // A callback without "iss" passes; only a differing one is refused.
  if (auto iss = item(items, "iss"); iss && *iss != issuer) throw AuthError::invalidResponse("issuer mismatch");
  if (auto error = item(items, "error")) throw AuthError::authorizationFailed(*error, item(items, "error_description"));
  auto code = item(items, "code");
  if (!code || code->empty()) throw AuthError::invalidResponse("missing code");
  return *code;
}

}  // namespace corvane::app::kit
