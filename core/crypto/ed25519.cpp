/*
 * Signs, verifies and derives Ed25519 keys through OpenSSL. Work with a seed goes through
 * Ed25519SigningKey::from_seed, which imports it and derives the public key; ed25519_sign and
 * ed25519_public_key build such a key for a single call. A provider failure while signing ends the
 * process, whereas verification answers only true or false.
 */
#include "crypto/ed25519.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/evp.h>

#include "crypto/provider.h"
#include "crypto/random.h"

namespace corvane::crypto {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Aborting runs no destructors, and [[noreturn]] lets callers carry on below the call as if the
// step had succeeded.
[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "corvane: Ed25519 %s failed: %s\n", what, take_provider_error("unknown error").c_str());
  std::abort();
}

}  // namespace

Result<Ed25519SigningKey> Ed25519SigningKey::from_seed(ByteView seed) {
  if (seed.size() != kEd25519SeedSize) return std::unexpected(Error::bad_key());
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  Bytes public_key(kEd25519PublicKeySize);
  // Goes in as the buffer's capacity and comes back as the length written, hence the second
  // comparison below.
  size_t written = public_key.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &written) != 1 ||
      written != kEd25519PublicKeySize)
    return std::unexpected(Error::provider(take_provider_error("key import failed")));
  return Ed25519SigningKey(std::move(key), std::move(public_key));
}

Bytes Ed25519SigningKey::sign(ByteView message) const {
  DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes signature(kEd25519SignatureSize);
  size_t written = signature.size();
  // The digest arguments stay null because Ed25519 does its own hashing; the whole message goes
  // into one EVP_DigestSign call.
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key_.get(), nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &written, message.data(), message.size()) != 1)
    stop("signing");
  if (written != kEd25519SignatureSize) stop("signing");
  return signature;
}

Result<Bytes> ed25519_sign(ByteView seed, ByteView message) {
  // With the length settled here, a from_seed failure below can only come from the provider, which
  // is why it stops the program.
  if (seed.size() != kEd25519SeedSize) return std::unexpected(Error::bad_key());
  auto key = Ed25519SigningKey::from_seed(seed);
  if (!key) stop("key import");
  return key->sign(message);
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
                EVP_PKEY_free);
  DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // EVP_DigestVerify can return 0 or a negative value on failure, so only an exact 1 counts as
  // valid.
  const bool valid =
      key && ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) == 1 &&
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  if (!valid) take_provider_error("");
  return valid;
}

SecretBytes ed25519_new_seed() { return random_bytes(kEd25519SeedSize); }

Result<Bytes> ed25519_public_key(ByteView seed) {
  auto key = Ed25519SigningKey::from_seed(seed);
  if (!key) return std::unexpected(key.error());
  return key->public_key();
}

}  // namespace corvane::crypto
