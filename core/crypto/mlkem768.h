#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

// ML-KEM-768 as FIPS 203 (final) defines it.
namespace corvane::crypto::mlkem768 {

inline constexpr size_t kEncapsulationKeySize = 1184;
inline constexpr size_t kDecapsulationKeySize = 2400;
inline constexpr size_t kCiphertextSize = 1088;
inline constexpr size_t kSharedSecretSize = 32;
inline constexpr size_t kSeedPartSize = 32;             // each of d, z and m
inline constexpr size_t kSeedSize = 2 * kSeedPartSize;  // d || z

struct KeyPair {
  Bytes encapsulation_key;        // 1184 bytes
  SecretBytes decapsulation_key;  // 2400 bytes
};

struct Encapsulation {
  Bytes ciphertext;           // 1088 bytes
  SecretBytes shared_secret;  // 32 bytes
};

// ML-KEM.KeyGen_internal(d, z). "malformed input" when d or z is not 32 bytes.
Result<KeyPair> generate_key_pair(ByteView d, ByteView z);

// The same from the 64-byte seed d || z, the private-key form that keeps only the seed.
// "malformed input" when the seed is not 64 bytes.
Result<KeyPair> generate_key_pair_from_seed(ByteView seed);

// The encapsulation-key check of FIPS 203 section 7.2: the right length, and every coefficient
// below q (the modulus check).
bool check_encapsulation_key(ByteView encapsulation_key);

// The decapsulation-key check of FIPS 203 section 7.3: the right length, and the stored hash of
// the embedded encapsulation key matches it.
bool check_decapsulation_key(ByteView decapsulation_key);

// ML-KEM.Encaps_internal(ek, m). "bad key" when ek fails its check; "malformed input" when m is
// not 32 bytes.
Result<Encapsulation> encapsulate(ByteView encapsulation_key, ByteView m);

// ML-KEM.Decaps_internal(dk, c), with implicit rejection: a ciphertext of the right length always
// gives a shared secret. "bad key" when dk fails its check; "malformed input" when the ciphertext
// is not 1088 bytes.
Result<SecretBytes> decapsulate(ByteView decapsulation_key, ByteView ciphertext);

}  // namespace corvane::crypto::mlkem768
