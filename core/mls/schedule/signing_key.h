#pragma once

#include <concepts>
#include <memory>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/error.h"

namespace corvane::mls {

// The key a member signs with: its 32-byte Ed25519 seed, imported once. Importing a seed derives
// its public key, as dear as a signature, so a commit (leaf node, content, GroupInfos) makes one
// of these and hands it down instead of the seed. Made implicitly from a seed, so that one-off
// callers pass the seed as before. Copies share the one imported key; OpenSSL wipes the seed when
// the last copy is released.
class SigningKey {
 public:
  // A seed of the wrong length makes a key whose every use fails with "bad key".
  SigningKey(crypto::ByteView seed);  // NOLINT(google-explicit-constructor)
  template <class T>
  requires(std::convertible_to<const T&, crypto::ByteView> && !std::same_as<T, crypto::ByteView>)
      SigningKey(const T& seed)
      : SigningKey(crypto::ByteView(seed)) {}  // NOLINT(google-explicit-constructor)

  // The signature public key; "bad key" for a seed of the wrong length.
  [[nodiscard]] crypto::Result<crypto::Bytes> public_key() const;
  // The 64-byte Ed25519 signature of `message`; "bad key" for a seed of the wrong length.
  [[nodiscard]] crypto::Result<crypto::Bytes> sign(crypto::ByteView message) const;

 private:
  std::shared_ptr<const crypto::Ed25519SigningKey> key_;  // empty for a seed of the wrong length
  crypto::Error error_ = crypto::Error::bad_key();
};

}  // namespace corvane::mls
