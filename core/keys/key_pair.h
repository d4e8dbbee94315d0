#pragma once

#include "crypto/bytes.h"
#include "crypto/hpke.h"
#include "keys/error.h"

// HPKE key pairs of the account: the public key's length tells its kind wherever it is used.
namespace corvane::keys {

inline constexpr size_t kClassicPublicKeySize = 32;        // X25519
inline constexpr size_t kPostQuantumPublicKeySize = 1216;  // X-Wing

// A new key pair; every key the system makes now is post-quantum.
Result<crypto::HpkeKeyPair> new_key_pair(bool post_quantum);

// Whether a public key is post-quantum (1,216 bytes) or classic (32 bytes); "bad key" for any other
// length.
Result<bool> is_post_quantum(crypto::ByteView public_key);

}  // namespace corvane::keys
