#pragma once

#include <cstddef>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/pkey.h"
#include "crypto/secret_bytes.h"

// X25519 (RFC 7748) on raw 32-byte keys.
namespace corvane::crypto::x25519 {

inline constexpr size_t kKeySize = 32;  // private keys, public keys and shared secrets alike

// A private key imported once, with its public key. OpenSSL computes the public key (a scalar
// multiplication) on every import of a raw private key, so a caller that needs the public key and
// an agreement keeps one of these instead of importing the raw bytes for each.
class PrivateKey {
 public:
  // "bad key" when the private key is not 32 bytes. The scalar is clamped as RFC 7748 says.
  static Result<PrivateKey> from_bytes(ByteView private_key);

  [[nodiscard]] const Bytes& public_key() const noexcept { return public_key_; }
  // The shared secret with a peer's public key. "bad key" when the peer key is not 32 bytes, or
  // when the result is all zeros (a small-order peer key, RFC 7748 section 6.1).
  [[nodiscard]] Result<SecretBytes> shared_secret(ByteView peer_public_key) const;

 private:
  PrivateKey(Pkey key, Bytes public_key) : key_(std::move(key)), public_key_(std::move(public_key)) {}

  Pkey key_;
  Bytes public_key_;
};

// The public key of a private key (the scalar is clamped as RFC 7748 says). "bad key" when the
// private key is not 32 bytes.
Result<Bytes> public_key(ByteView private_key);

// The shared secret of a private key and a peer's public key. "bad key" when either key is not
// 32 bytes, or when the result is all zeros (a small-order peer key, RFC 7748 section 6.1).
Result<SecretBytes> shared_secret(ByteView private_key, ByteView peer_public_key);

}  // namespace corvane::crypto::x25519
