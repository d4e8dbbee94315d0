#pragma once

#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "keys/error.h"

// The HPKE sealed value that every lock of the account keys uses:
//   frame(encapsulated key, ciphertext with its 16-byte tag)
// The info is a label's bytes as they are (no frame); the associated data is a frame.
namespace corvane::keys {

// Seals to `public_key`, whose length chooses the suite; "bad key" for a length that is neither.
Result<crypto::Bytes> hpke_seal(crypto::ByteView public_key, std::string_view info, crypto::ByteView aad,
                                crypto::ByteView plaintext);

// Opens with the private key; the matching public key's length chooses the suite ("bad key" for
// another length, checked first). "malformed seal" when `sealed` is not a frame of at least two
// parts (further parts are ignored); "decryption failed" when it does not open.
Result<crypto::SecretBytes> hpke_open(crypto::ByteView private_key, crypto::ByteView public_key, std::string_view info,
                                      crypto::ByteView aad, crypto::ByteView sealed);

}  // namespace corvane::keys
