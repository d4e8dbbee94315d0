#pragma once

#include <cstdint>
#include <optional>

#include "crypto/bytes.h"
#include "groupbase/certificate_json.h"
#include "mls/messages/credential.h"

// A device certificate as the authority signs it and as it travels as an MLS credential identity.
// Both forms are written by the one compact JSON writer (no whitespace, keys in declared order,
// only the fixed escapes), so every device and the authority produce the same bytes.
namespace corvane::groupbase {

// What the authority signs: "corvane-chat device certificate v1", a line feed, then the
// certificate's compact JSON.
crypto::Bytes certificate_bytes(const DeviceCertificate& cert);

// The identity bytes: {"cert":{...},"sig":"..."} in compact JSON.
crypto::Bytes encode_credential_identity(const SignedCertificate& signed_certificate);

// The signed certificate of a credential identity, or nothing when it is not acceptable: not one
// JSON record (unknown keys are skipped, a repeated or missing key refuses it), version other than
// 1, an unknown product, an id that is not 1 to 128 of A-Z a-z 0-9 "-" "." ":" "_", a kind other
// than "user" or "bot", a signature key that is not base64url of 32 bytes, a time that iso_millis
// does not read, or a signature that is not base64url of 64 bytes. The signature is not checked
// here (see CertificateAuthority::validate).
std::optional<SignedCertificate> decode_credential_identity(crypto::ByteView identity);

// True when the certificate's expiry cannot be read or is at or before `now` (Unix milliseconds).
bool expired(const DeviceCertificate& cert, int64_t now);

// The credential identity of a basic credential; empty for any other type.
crypto::ByteView credential_identity(const mls::Credential& credential) noexcept;

}  // namespace corvane::groupbase
