/*
 * Each sealed value starts with the random nonce it was made with, so aead_open can split it by
 * size alone and needs only the key and the same associated data.
 */
#include "keys/aead_seal.h"

#include "crypto/aead.h"
#include "crypto/random.h"

namespace corvane::keys {

Result<crypto::Bytes> aead_seal(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView plaintext) {
  crypto::Bytes sealed = crypto::random_bytes(crypto::kAeadNonceSize).expose();
  auto ciphertext = crypto::aead_encrypt(key, sealed, aad, plaintext);
  if (!ciphertext) return std::unexpected(Error(ciphertext.error()));
  sealed.insert(sealed.end(), ciphertext->begin(), ciphertext->end());
  return sealed;
}

Result<crypto::SecretBytes> aead_open(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView sealed) {
  // Keeps first() and subspan() below within range; exactly 28 bytes passes and stands for an
  // empty plaintext.
  if (sealed.size() < kAeadSealedOverhead) return std::unexpected(Error::malformed("ciphertext too short"));
  auto plaintext =
      crypto::aead_decrypt(key, sealed.first(crypto::kAeadNonceSize), aad, sealed.subspan(crypto::kAeadNonceSize));
  if (!plaintext) return std::unexpected(Error(plaintext.error()));
  return std::move(*plaintext);
}

}  // namespace corvane::keys
