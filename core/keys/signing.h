#pragma once

#include "crypto/bytes.h"
#include "keys/error.h"

// Ed25519 by 32-byte seed, for the account's signed texts and membership signing keys.
namespace corvane::keys {

// The 64-byte signature; "bad key" for a seed that is not 32 bytes.
Result<crypto::Bytes> sign(crypto::ByteView seed, crypto::ByteView message);

// Whether the signature is good; false (never an error) for a key or signature of a wrong length.
bool verify(crypto::ByteView public_key, crypto::ByteView message, crypto::ByteView signature);

}  // namespace corvane::keys
