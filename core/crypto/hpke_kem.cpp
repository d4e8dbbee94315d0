/*
 * Derives key pairs and shared secrets for two KEMs behind one set of functions that switch on the
 * KemId. The X25519 path builds its KEM from labelled HKDF steps and a Diffie-Hellman exchange,
 * while the X-Wing path mostly adapts the types and argument order of the xwing functions.
 * Encapsulation without given randomness draws the amount the KEM needs and calls the overload
 * that takes it, so both forms share one path. Errors from the lower layers are passed up
 * unchanged.
 */
#include "crypto/hpke_kem.h"

#include <utility>

#include "crypto/keccak.h"
#include "crypto/random.h"
#include "crypto/x25519.h"
#include "crypto/xwing.h"

namespace corvane::crypto::hpke {
namespace {

// DHKEM(X25519, HKDF-SHA256) derives with HKDF-SHA256 whatever the suite's KDF is.
constexpr KdfId kDhkemKdf = KdfId::HkdfSha256;
// In the field order of KemSizes: shared secret, encapsulated key, public key, private key,
// randomness. All five are 32 here, so a mix-up of fields would show only with X-Wing.
constexpr KemSizes kDhkemSizes{32, 32, 32, 32, 32};
constexpr KemSizes kXWingSizes{xwing::kSharedSecretSize, xwing::kCiphertextSize, xwing::kPublicKeySize,
                               xwing::kSeedSize, xwing::kEncapsulationSeedSize};

// The private key of DeriveKeyPair(ikm). Any 32 bytes are an X25519 private key (the scalar is
// clamped when used), so unlike the NIST curves there is no rejection loop.
Result<SecretBytes> dhkem_derive_private_key(ByteView input_key_material) {
  // The identifier names the KEM alone, so the same input gives the same private key whichever KDF
  // and AEAD the suite pairs with it.
  const Bytes kem_id = kem_suite_id(KemId::DhkemX25519Sha256);
  auto prk = labeled_extract(kDhkemKdf, kem_id, {}, "dkp_prk", input_key_material);
  if (!prk) return std::unexpected(prk.error());
  return labeled_expand(kDhkemKdf, kem_id, prk->view(), "sk", {}, kDhkemSizes.private_key);
}

Result<HpkeKeyPair> dhkem_derive_key_pair(ByteView input_key_material) {
  auto private_key = dhkem_derive_private_key(input_key_material);
  if (!private_key) return std::unexpected(private_key.error());
  auto public_key = x25519::public_key(private_key->view());
  if (!public_key) return std::unexpected(public_key.error());
  return HpkeKeyPair{std::move(*private_key), std::move(*public_key)};
}

// ExtractAndExpand(dh, kem_context) with kem_context = enc ‖ pkRm.
Result<SecretBytes> dhkem_extract_and_expand(ByteView dh, ByteView encapsulated_key, ByteView recipient_public_key) {
  // Sender and recipient both end here and must pass identical bytes. The context is 32 + 32 = 64
  // bytes, encapsulated key first; swapping the two on one side would give the ends different
  // secrets with no error.
  const Bytes kem_id = kem_suite_id(KemId::DhkemX25519Sha256);
  auto prk = labeled_extract(kDhkemKdf, kem_id, {}, "eae_prk", dh);
  if (!prk) return std::unexpected(prk.error());
  Bytes kem_context = to_bytes(encapsulated_key);
  kem_context.insert(kem_context.end(), recipient_public_key.begin(), recipient_public_key.end());
  return labeled_expand(kDhkemKdf, kem_id, prk->view(), "shared_secret", kem_context, kDhkemSizes.shared_secret);
}

// Makes an ephemeral key pair from the randomness, agrees with the recipient's key and hashes the
// result together with both public keys. The ephemeral public key is what travels as the
// encapsulated key. The same randomness and recipient key give the same encapsulation again.
Result<KemEncapsulation> dhkem_encapsulate(ByteView recipient_public_key, ByteView randomness) {
  if (recipient_public_key.size() != kDhkemSizes.public_key) return std::unexpected(Error::bad_key());
  // One import of the ephemeral key gives both its public key and the agreement.
  auto ephemeral_private = dhkem_derive_private_key(randomness);
  if (!ephemeral_private) return std::unexpected(ephemeral_private.error());
  auto ephemeral = x25519::PrivateKey::from_bytes(ephemeral_private->view());
  if (!ephemeral) return std::unexpected(ephemeral.error());
  auto dh = ephemeral->shared_secret(recipient_public_key);
  if (!dh) return std::unexpected(dh.error());
  auto shared_secret = dhkem_extract_and_expand(dh->view(), ephemeral->public_key(), recipient_public_key);
  if (!shared_secret) return std::unexpected(shared_secret.error());
  return KemEncapsulation{ephemeral->public_key(), std::move(*shared_secret)};
}

Result<SecretBytes> dhkem_decapsulate(ByteView encapsulated_key, ByteView recipient_private_key) {
  // A bad encapsulated key is malformed input from the peer, while a bad private key is the
  // caller's own key error, hence the two codes.
  if (encapsulated_key.size() != kDhkemSizes.encapsulated_key) return std::unexpected(Error::malformed());
  if (recipient_private_key.size() != kDhkemSizes.private_key) return std::unexpected(Error::bad_key());
  auto recipient = x25519::PrivateKey::from_bytes(recipient_private_key);
  if (!recipient) return std::unexpected(recipient.error());
  auto dh = recipient->shared_secret(encapsulated_key);
  if (!dh) return std::unexpected(dh.error());
  // The recipient's public key is recomputed from the private one, so the caller need not supply
  // it and the context matches the one the sender hashed.
  return dhkem_extract_and_expand(dh->view(), encapsulated_key, recipient->public_key());
}

// The seed itself is the private key that is stored and later handed to decapsulation. The public
// key is computed from it before the seed is moved into the result.
Result<HpkeKeyPair> xwing_derive_key_pair(ByteView input_key_material) {
  SecretBytes seed = shake256(input_key_material, xwing::kSeedSize);
  auto public_key = xwing::public_key(seed.view());
  if (!public_key) return std::unexpected(public_key.error());
  return HpkeKeyPair{std::move(seed), std::move(*public_key)};
}

Result<KemEncapsulation> xwing_encapsulate(ByteView recipient_public_key, ByteView randomness) {
  auto encapsulation = xwing::encapsulate(recipient_public_key, randomness);
  if (!encapsulation) return std::unexpected(encapsulation.error());
  return KemEncapsulation{std::move(encapsulation->ciphertext), std::move(encapsulation->shared_secret)};
}

Result<SecretBytes> xwing_decapsulate(ByteView encapsulated_key, ByteView recipient_private_key) {
  if (encapsulated_key.size() != xwing::kCiphertextSize) return std::unexpected(Error::malformed());
  // The xwing function takes the private key first, the reverse of this wrapper. Both are byte
  // views, so the compiler would accept them swapped. The private key's length is left for that
  // function to check.
  return xwing::decapsulate(recipient_private_key, encapsulated_key);
}

}  // namespace

KemSizes kem_sizes(KemId kem) noexcept {
  switch (kem) {
    case KemId::DhkemX25519Sha256: return kDhkemSizes;
    case KemId::XWing: return kXWingSizes;
  }
  // Reached only for a value that is no enumerator. This function has no way to report an error,
  // so the rejection falls to the functions that return a Result.
  return kDhkemSizes;
}

Result<HpkeKeyPair> derive_key_pair(KemId kem, ByteView input_key_material) {
  switch (kem) {
    case KemId::DhkemX25519Sha256: return dhkem_derive_key_pair(input_key_material);
    case KemId::XWing: return xwing_derive_key_pair(input_key_material);
  }
  return std::unexpected(Error::provider("unknown KEM"));
}

Result<KemEncapsulation> encapsulate(KemId kem, ByteView recipient_public_key) {
  // Held as secret bytes, because anyone who knew the randomness could recompute the shared
  // secret. For an unknown KEM this draws the fallback's 32 bytes, and the call below then returns
  // the error.
  const SecretBytes randomness = random_bytes(kem_sizes(kem).randomness);
  return encapsulate(kem, recipient_public_key, randomness.view());
}

Result<KemEncapsulation> encapsulate(KemId kem, ByteView recipient_public_key, ByteView randomness) {
  switch (kem) {
    case KemId::DhkemX25519Sha256: return dhkem_encapsulate(recipient_public_key, randomness);
    case KemId::XWing: return xwing_encapsulate(recipient_public_key, randomness);
  }
  return std::unexpected(Error::provider("unknown KEM"));
}

Result<SecretBytes> decapsulate(KemId kem, ByteView encapsulated_key, ByteView recipient_private_key) {
  switch (kem) {
    case KemId::DhkemX25519Sha256: return dhkem_decapsulate(encapsulated_key, recipient_private_key);
    case KemId::XWing: return xwing_decapsulate(encapsulated_key, recipient_private_key);
  }
  return std::unexpected(Error::provider("unknown KEM"));
}

}  // namespace corvane::crypto::hpke
