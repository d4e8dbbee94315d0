/*
 * Runs the two HKDF steps separately through OpenSSL's KDF interface. Extract condenses salt and
 * input key into a pseudo-random key of one hash length, and expand stretches such a key, with
 * info, to the requested length. Both end in run_hkdf, where the mode decides whether salt or info
 * is passed on.
 */
#include "crypto/hkdf.h"

#include <array>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "crypto/provider.h"

namespace corvane::crypto {
namespace {

using KdfContext = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

// OpenSSL refuses a null buffer even with length zero; a one-byte dummy stands in.
void* octets(ByteView bytes) {
  static constexpr uint8_t kEmpty = 0;
  return const_cast<uint8_t*>(bytes.empty() ? &kEmpty : bytes.data());
}

Result<SecretBytes> run_hkdf(Hash hash, int mode, ByteView key, ByteView salt, ByteView info, size_t length) {
  KdfContext ctx(EVP_KDF_CTX_new(provider().hkdf), EVP_KDF_CTX_free);
  if (!ctx) return std::unexpected(Error::provider(take_provider_error("out of memory")));

  // The entries hold pointers, not copies, so `mode` and the viewed buffers must stay alive until
  // EVP_KDF_derive returns. Five of the six slots are filled, counting the end marker.
  std::array<OSSL_PARAM, 6> params{};
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  // A length of 0 makes OpenSSL measure the name itself with strlen.
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(hash_name(hash)), 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(key), key.size());
  if (mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY)
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), salt.size());
  else
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), info.size());
  params[n] = OSSL_PARAM_construct_end();

  SecretBytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params.data()) != 1)
    return std::unexpected(Error::provider(take_provider_error("key derivation failed")));
  return out;
}

}  // namespace

Result<SecretBytes> hkdf_extract(Hash hash, ByteView salt, ByteView input_key_material) {
  // run_hkdf takes the key before the salt, the reverse of this function's order; both are
  // ByteViews, so a swap would still compile.
  return run_hkdf(hash, EVP_KDF_HKDF_MODE_EXTRACT_ONLY, input_key_material, salt, {}, hash_size(hash));
}

// HKDF numbers its output blocks with one byte, which caps the length at 255 blocks: 255 × 48 =
// 12240 bytes for SHA-384.
Result<SecretBytes> hkdf_expand(Hash hash, ByteView pseudo_random_key, ByteView info, size_t length) {
  // OpenSSL refuses this too, but without a reason on its error queue.
  if (length > 255 * hash_size(hash)) return std::unexpected(Error::provider("invalid output length"));
  return run_hkdf(hash, EVP_KDF_HKDF_MODE_EXPAND_ONLY, pseudo_random_key, {}, info, length);
}

Result<SecretBytes> hkdf_extract(ByteView salt, ByteView input_key_material) {
  return hkdf_extract(Hash::Sha256, salt, input_key_material);
}

Result<SecretBytes> hkdf_expand(ByteView pseudo_random_key, ByteView info, size_t length) {
  return hkdf_expand(Hash::Sha256, pseudo_random_key, info, length);
}

}  // namespace corvane::crypto
