#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/hpke.h"
#include "crypto/hpke_suite.h"
#include "crypto/secret_bytes.h"

// The KEMs of HPKE: DHKEM(X25519, HKDF-SHA256) as RFC 9180 section 4.1 builds it, and X-Wing as
// its draft's HPKE section wraps it.
namespace corvane::crypto::hpke {

struct KemSizes {
  size_t shared_secret;     // Nsecret
  size_t encapsulated_key;  // Nenc
  size_t public_key;        // Npk
  size_t private_key;       // Nsk
  size_t randomness;        // what one encapsulation draws: DHKEM's ikmE, X-Wing's eseed
};

[[nodiscard]] KemSizes kem_sizes(KemId kem) noexcept;

struct KemEncapsulation {
  Bytes encapsulated_key;
  SecretBytes shared_secret;
};

// DeriveKeyPair(ikm). DHKEM: RFC 9180 section 7.1.3. X-Wing: the key pair of the seed
// SHAKE256(ikm, 32), with no labels, so keys derived on other devices match ours.
Result<HpkeKeyPair> derive_key_pair(KemId kem, ByteView input_key_material);

// Encap(pkR) with fresh randomness.
Result<KemEncapsulation> encapsulate(KemId kem, ByteView recipient_public_key);

// Encap(pkR) with the sender's randomness given: DHKEM derives its ephemeral key pair from it
// (any length), X-Wing uses it as the 64-byte encapsulation seed. "bad key" for a public key of
// the wrong length or one that fails its checks; "malformed input" for X-Wing randomness that is
// not 64 bytes.
Result<KemEncapsulation> encapsulate(KemId kem, ByteView recipient_public_key, ByteView randomness);

// Decap(enc, skR). "malformed input" for an encapsulated key of the wrong length; "bad key" for a
// private key of the wrong length, or a DHKEM exchange that ends in the all-zero secret.
Result<SecretBytes> decapsulate(KemId kem, ByteView encapsulated_key, ByteView recipient_private_key);

}  // namespace corvane::crypto::hpke
