/*
 * Wraps the base64url decoder so that a refused text becomes a state error under the caller's name
 * for the value, such as "signature isn't base64url".
 */
#include "account/b64.h"

#include <string>

#include "keys/base64.h"

namespace corvane::account::b64 {
namespace {

AccountError not_base64url(std::string_view name) {
  return AccountError::state(std::string(name) + " isn't base64url");
}

}  // namespace

Result<crypto::Bytes> decode(std::string_view text, std::string_view name) {
  auto bytes = keys::from_b64url(text);
  if (!bytes) return std::unexpected(not_base64url(name));
  return std::move(*bytes);
}

Result<crypto::SecretBytes> decode_secret(std::string_view text, std::string_view name) {
  auto bytes = keys::from_b64url(text);
  if (!bytes) return std::unexpected(not_base64url(name));
  // Must come before the wipe, which clears the buffer this is built from.
  crypto::SecretBytes secret(*bytes);
  // The whole buffer, spare capacity included, as SecretBytes wipes its own.
  crypto::wipe(std::span<uint8_t>(bytes->data(), bytes->capacity()));
  return secret;
}

}  // namespace corvane::account::b64
