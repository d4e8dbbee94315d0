/*
 * Makes and checks the addresses that webhooks post to. hook_token_in takes the token out of a
 * path by its form alone, and is_hook_token tells whether a token belongs to a given hook by
 * making it anew from the key and the id.
 */
#include "devservice/logic/hook_address.h"

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/secret_bytes.h"
#include "keys/base64.h"

namespace corvane::devservice {
namespace {

bool is_b64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr std::string_view kHookUserPrefix = "hook:";

}  // namespace

std::string hook_user(std::string_view id) { return std::string(kHookUserPrefix) + std::string(id); }

// The view returned points into user and lasts no longer than it does.
std::optional<std::string_view> hook_of_user(std::string_view user) {
  if (!user.starts_with(kHookUserPrefix)) return std::nullopt;
  return user.substr(kHookUserPrefix.size());
}

std::string hook_token(crypto::ByteView key, std::string_view id) {
  const auto mac = crypto::hmac(crypto::Hash::Sha256, key, crypto::as_bytes(id));
  if (!mac) return {};
  return keys::to_b64url(mac->view());
}

bool is_hook_token(crypto::ByteView key, std::string_view id, std::string_view token) {
  const std::string expected = hook_token(key, id);
  // A failed MAC gives an empty token, which must match nothing, not even another empty one.
  if (expected.empty() || expected.size() != token.size()) return false;
  return crypto::constant_time_equal(crypto::as_bytes(expected), crypto::as_bytes(token));
}

std::optional<std::string_view> hook_token_in(std::string_view path) {
  if (!path.starts_with(kHookPathPrefix)) return std::nullopt;
  const std::string_view token = path.substr(kHookPathPrefix.size());
  if (token.size() != kHookTokenLength || !std::ranges::all_of(token, is_b64url_char)) return std::nullopt;
  return token;
}

}  // namespace corvane::devservice
