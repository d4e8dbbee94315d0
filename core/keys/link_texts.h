#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

// The texts of device linking that people scan or compare. A new device shows a QR text:
//   ckl2:{session}:{base64url of link_key_hash(link public key)}   current, 43-character hash
//   ckl1:{session}:{base64url of the link public key}              older
// where the session is the service's link session id (8 to 80 of A-Z a-z 0-9 "-" "_"). Both
// devices also show six digits derived from the link.
namespace corvane::keys {

// SHA-256 of frame("corvane-chat link key v2", link public key).
crypto::Bytes link_key_hash(crypto::ByteView link_public_key);

std::string link_qr_v2(std::string_view session, crypto::ByteView link_public_key);
std::string link_qr(std::string_view session, crypto::ByteView link_public_key);

// A QR text as read.
struct LinkQr {
  std::string session;
  crypto::Bytes key_hash;                   // 32 bytes
  std::optional<crypto::Bytes> public_key;  // the older form only

  // Whether the text named this link public key.
  [[nodiscard]] bool names(crypto::ByteView link_public_key) const;

  friend bool operator==(const LinkQr&, const LinkQr&) = default;
};

// Reads either form, with Unicode white space around it; nothing for any other text.
std::optional<LinkQr> parse_link_qr(std::string_view text);

// The older six-digit link code: link_digits of SHA-256 of
// frame("corvane-chat link code v1", session, link public key).
std::string link_code(std::string_view session, crypto::ByteView link_public_key);

// Six decimal digits from a digest: its first 4 bytes as a big-endian number, modulo 1,000,000,
// with leading zeros kept. (A digest shorter than 4 bytes counts its missing bytes as zeros.)
std::string link_digits(crypto::ByteView digest);

}  // namespace corvane::keys
