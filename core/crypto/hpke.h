#pragma once

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

// Single-shot HPKE (RFC 9180) base mode, the suite chosen by the recipient key:
//   32-byte key (classic):        DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-128-GCM
//   1216-byte key (post-quantum): X-Wing (0x647A),            HKDF-SHA256, AES-256-GCM
namespace corvane::crypto {

struct HpkeKeyPair {
  SecretBytes private_key;  // 32 bytes in both suites (the X-Wing private key is its seed)
  Bytes public_key;         // 32 or 1216 bytes
};

struct HpkeSealed {
  Bytes encapsulated_key;  // 32 or 1120 bytes
  Bytes ciphertext;        // the plaintext's length plus the 16-byte tag
};

// A fresh key pair: 32 random bytes through hpke_derive_key_pair, wiped afterwards.
Result<HpkeKeyPair> hpke_new_key_pair(bool post_quantum);

// The KEM's DeriveKeyPair from input keying material.
Result<HpkeKeyPair> hpke_derive_key_pair(bool post_quantum, ByteView input_key_material);

// One fresh encapsulation and one message at sequence number 0. "bad key" for a public key that
// is neither 32 nor 1216 bytes.
Result<HpkeSealed> hpke_seal(ByteView recipient_public_key, ByteView info, ByteView associated_data,
                             ByteView plaintext);

// Opens what hpke_seal sealed; the caller names the suite. Any failure to open, including a
// malformed encapsulated key, is "decryption failed".
Result<SecretBytes> hpke_open(bool post_quantum, ByteView recipient_private_key, ByteView encapsulated_key,
                              ByteView ciphertext, ByteView info, ByteView associated_data);

}  // namespace corvane::crypto
