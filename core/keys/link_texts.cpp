/*
 * Builds and reads the QR texts of device linking and derives its six-digit codes. Both QR forms
 * are read into the same LinkQr; when the text carries the key itself, its hash is computed on the
 * spot, so names() works alike for either form.
 */
#include "keys/link_texts.h"

#include <cstdint>

#include "crypto/hash.h"
#include "crypto/secret_bytes.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/unicode_text.h"

namespace corvane::keys {
namespace {

constexpr std::string_view kCurrentPrefix = "ckl2:";
constexpr std::string_view kOlderPrefix = "ckl1:";
constexpr size_t kKeyHashSize = 32;
constexpr size_t kKeyHashTextSize = 43;

bool is_id_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_id_text(std::string_view text, size_t min_size, size_t max_size) {
  if (text.size() < min_size || text.size() > max_size) return false;
  for (const char c : text) {
    if (!is_id_character(c)) return false;
  }
  return true;
}

std::string qr_text(std::string_view prefix, std::string_view session, crypto::ByteView key_text_bytes) {
  std::string text(prefix);
  text += session;
  text += ':';
  text += to_b64url(key_text_bytes);
  return text;
}

}  // namespace

crypto::Bytes link_key_hash(crypto::ByteView link_public_key) {
  // The label keeps this hash apart from framed hashes made for another purpose, such as the one
  // in link_code.
  return crypto::sha256(frame({"corvane-chat link key v2", link_public_key}));
}

std::string link_qr_v2(std::string_view session, crypto::ByteView link_public_key) {
  return qr_text(kCurrentPrefix, session, link_key_hash(link_public_key));
}

std::string link_qr(std::string_view session, crypto::ByteView link_public_key) {
  return qr_text(kOlderPrefix, session, link_public_key);
}

bool LinkQr::names(crypto::ByteView link_public_key) const {
  return crypto::constant_time_equal(link_key_hash(link_public_key), key_hash);
}

std::optional<LinkQr> parse_link_qr(std::string_view text) {
  const auto trimmed = trim_white_space(text);
  if (!trimmed) return std::nullopt;
  const bool current = trimmed->starts_with(kCurrentPrefix);
  if (!current && !trimmed->starts_with(kOlderPrefix)) return std::nullopt;

  // Both prefixes have 5 characters, so the current one's size serves for either; a prefix of
  // another length would need its own offset.
  const std::string_view rest = trimmed->substr(kCurrentPrefix.size());
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view session = rest.substr(0, colon);
  const std::string_view key_text = rest.substr(colon + 1);
  // Colons are not id characters, so a second colon ends up in the key text and makes the whole
  // text invalid.
  if (!is_id_text(session, 8, 80)) return std::nullopt;

  if (current) {
    if (!is_id_text(key_text, kKeyHashTextSize, kKeyHashTextSize)) return std::nullopt;
    auto key_hash = from_b64url(key_text);
    // 43 characters of the right alphabet can still fail to decode, when the last one has unused
    // bits set.
    if (!key_hash || key_hash->size() != kKeyHashSize) return std::nullopt;
    return LinkQr{std::string(session), std::move(*key_hash), std::nullopt};
  }
  // Allows 30 to 45 decoded bytes; a 32-byte key takes 43 characters. It also refuses the trailing
  // "=" that from_b64url would ignore.
  if (!is_id_text(key_text, 40, 60)) return std::nullopt;
  auto public_key = from_b64url(key_text);
  if (!public_key) return std::nullopt;
  // Computed before the key is moved into the result.
  crypto::Bytes key_hash = link_key_hash(*public_key);
  return LinkQr{std::string(session), std::move(key_hash), std::move(*public_key)};
}

std::string link_code(std::string_view session, crypto::ByteView link_public_key) {
  return link_digits(crypto::sha256(frame({"corvane-chat link code v1", session, link_public_key})));
}

std::string link_digits(crypto::ByteView digest) {
  uint32_t number = 0;
  // The bytes 00 0f 42 47 make 1,000,007, which leaves 7 and so the text "000007".
  for (size_t i = 0; i < 4; ++i) number = number << 8 | (i < digest.size() ? digest[i] : 0u);
  std::string digits(6, '0');
  uint32_t rest = number % 1'000'000;
  // Fills from the right; the decrement inside the condition lets the unsigned index reach 0 and
  // then stop.
  for (size_t i = digits.size(); i-- > 0; rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
  return digits;
}

}  // namespace corvane::keys
