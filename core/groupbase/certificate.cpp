/*
 * Writes device certificates as the bytes to be signed and as credential identities, and reads
 * identities back. Reading is the strict direction: the JSON is parsed and then put through
 * acceptable(), so a caller gets a well-formed certificate or nothing. Writing checks nothing.
 * Expiry is a separate question that the caller puts to expired() with its own time.
 */
#include "groupbase/certificate.h"

#include <algorithm>
#include <string_view>

#include "crypto/ed25519.h"
#include "groupbase/iso_time.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::groupbase {
namespace {

// The closing line feed is part of the signed bytes. Changing any byte here makes signatures
// already issued stop verifying.
constexpr std::string_view kSigningLabel = "corvane-chat device certificate v1\n";

// The products the service issues certificates for.
constexpr std::string_view kProducts[] = {"corvane",      "corvane-web",  "corvane-mobile",
                                          "corvane-desk", "corvane-bots", "trellan"};

constexpr size_t kMaxIdSize = 128;

// The ASCII ranges are spelled out so that the result does not depend on the locale, as it would
// with std::isalnum.
bool is_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdSize) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
  });
}

// Measures the decoded bytes, not the text: a 32-byte key is 43 characters of unpadded base64url.
// Text that does not decode counts as a mismatch.
bool decodes_to(std::string_view text, size_t size) {
  const auto bytes = keys::from_b64url(text);
  return bytes && bytes->size() == size;
}

// The times need only parse here, so an expired certificate still passes.
bool acceptable(const SignedCertificate& signed_certificate) {
  const DeviceCertificate& cert = signed_certificate.cert;
  return cert.v == 1 && std::find(std::begin(kProducts), std::end(kProducts), cert.product) != std::end(kProducts) &&
         is_id(cert.org) && is_id(cert.user) && is_id(cert.device) && (cert.kind == "user" || cert.kind == "bot") &&
         decodes_to(cert.signature_key, crypto::kEd25519PublicKeySize) && iso_millis(cert.issued_at).has_value() &&
         iso_millis(cert.expires_at).has_value() && decodes_to(signed_certificate.sig, crypto::kEd25519SignatureSize);
}

}  // namespace

crypto::Bytes certificate_bytes(const DeviceCertificate& cert) {
  const std::string json = json::to_json(cert);
  const crypto::ByteView label = crypto::as_bytes(kSigningLabel);
  const crypto::ByteView body = crypto::as_bytes(json);
  // Sized once and copied into: GCC 12 at -O3 misreads appends after a reserve as overflowing.
  crypto::Bytes out(label.size() + body.size());
  // The inner copy returns the position just past the label, which is where the outer copy starts
  // the JSON.
  std::copy(body.begin(), body.end(), std::copy(label.begin(), label.end(), out.begin()));
  return out;
}

crypto::Bytes encode_credential_identity(const SignedCertificate& signed_certificate) {
  return crypto::to_bytes(crypto::as_bytes(json::to_json(signed_certificate)));
}

std::optional<SignedCertificate> decode_credential_identity(crypto::ByteView identity) {
  auto signed_certificate = json::read<SignedCertificate>(identity);
  if (!signed_certificate || !acceptable(*signed_certificate)) return std::nullopt;
  return std::move(*signed_certificate);
}

bool expired(const DeviceCertificate& cert, int64_t now) {
  const auto expires_at = iso_millis(cert.expires_at);
  return !expires_at || *expires_at <= now;
}

crypto::ByteView credential_identity(const mls::Credential& credential) noexcept {
  if (const auto* basic = std::get_if<mls::BasicCredential>(&credential.value)) return basic->identity;
  return {};
}

}  // namespace corvane::groupbase
