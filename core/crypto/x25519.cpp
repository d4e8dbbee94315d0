/*
 * Performs X25519 key agreement through OpenSSL's EVP interface. Importing a private key also
 * computes its public key, and the two are kept together so that later agreements need no second
 * import. An agreement loads the peer's key, derives 32 bytes and refuses an all-zero result. The
 * free functions wrap a one-off import around the same methods. Caller mistakes come back as bad
 * keys, other failures as provider errors.
 */
#include "crypto/x25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>

#include <memory>

#include "crypto/provider.h"

namespace corvane::crypto::x25519 {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The returned pointer owns the key and is null when OpenSSL cannot create it, so callers check it
// before use.
Key public_key_object(ByteView public_key) {
  return {EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free};
}

Error provider_error(const char* fallback) { return Error::provider(take_provider_error(fallback)); }

// OpenSSL refuses an all-zero result itself and reports it as a failed derivation; that case is
// the peer's fault, anything else is the provider's.
Error derive_error() {
  // Peeking leaves the error queued, so the provider path below can still report it.
  const unsigned long code = ERR_peek_last_error();
  if (ERR_GET_LIB(code) == ERR_LIB_PROV && ERR_GET_REASON(code) == PROV_R_FAILED_DURING_DERIVATION) {
    // This error has been dealt with; left in the queue, it could be taken for the cause of a
    // later failure.
    ERR_clear_error();
    return Error::bad_key();
  }
  return provider_error("key agreement failed");
}

// Combines every byte without stopping early, so the time taken does not tell where the first
// nonzero byte is.
bool all_zero(ByteView bytes) {
  uint8_t any = 0;
  for (const uint8_t b : bytes) any = static_cast<uint8_t>(any | b);
  return any == 0;
}

}  // namespace

Result<PrivateKey> PrivateKey::from_bytes(ByteView private_key) {
  if (private_key.size() != kKeySize) return std::unexpected(Error::bad_key());
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
  if (!key) return std::unexpected(provider_error("cannot load the private key"));
  Bytes public_key(kKeySize);
  // Goes in as the buffer's capacity and comes back as the length written, hence the second check.
  size_t written = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &written) != 1 || written != kKeySize)
    return std::unexpected(provider_error("cannot compute the public key"));
  return PrivateKey(std::move(key), std::move(public_key));
}

Result<SecretBytes> PrivateKey::shared_secret(ByteView peer_public_key) const {
  if (peer_public_key.size() != kKeySize) return std::unexpected(Error::bad_key());
  const Key peer = public_key_object(peer_public_key);
  if (!peer) return std::unexpected(provider_error("cannot load the key"));

  const KeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr), EVP_PKEY_CTX_free);
  // The order matters: a null context stops the chain before it is used. The final 0 skips
  // OpenSSL's separate validation of the peer key, so small-order points are caught at the
  // derivation or by the zero check.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1)
    return std::unexpected(provider_error("key agreement failed"));

  SecretBytes out(kKeySize);
  size_t written = out.size();
  if (EVP_PKEY_derive(ctx.get(), out.data(), &written) != 1) return std::unexpected(derive_error());
  if (written != kKeySize) return std::unexpected(Error::provider("key agreement failed"));
  // Checked here too so the refusal does not rest on one provider's behaviour.
  if (all_zero(out.view())) return std::unexpected(Error::bad_key());
  return out;
}

Result<Bytes> public_key(ByteView private_key) {
  auto key = PrivateKey::from_bytes(private_key);
  if (!key) return std::unexpected(key.error());
  return key->public_key();
}

Result<SecretBytes> shared_secret(ByteView private_key, ByteView peer_public_key) {
  // Checking both lengths first means a wrong-sized peer key is refused before the import spends a
  // scalar multiplication.
  if (private_key.size() != kKeySize || peer_public_key.size() != kKeySize) return std::unexpected(Error::bad_key());
  auto key = PrivateKey::from_bytes(private_key);
  if (!key) return std::unexpected(key.error());
  return key->shared_secret(peer_public_key);
}

}  // namespace corvane::crypto::x25519
