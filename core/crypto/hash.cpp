/*
 * Maps each Hash value to OpenSSL's algorithm, name and output size, and computes digests and
 * HMACs with them. The three switches must stay in step: digest sizes its buffer by hash_size but
 * hashes with md_of, and hmac selects by hash_name.
 */
#include "crypto/hash.h"

#include <cstdlib>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/provider.h"

namespace corvane::crypto {
namespace {

const EVP_MD* md_of(Hash hash) {
  const Provider& p = provider();
  switch (hash) {
    case Hash::Sha256: return p.sha256;
    case Hash::Sha384: return p.sha384;
    case Hash::Sha512: return p.sha512;
  }
  // A value outside the enum falls back to SHA-256 here, in hash_name and in hash_size, so
  // algorithm and size still agree.
  return p.sha256;
}

}  // namespace

const char* hash_name(Hash hash) noexcept {
  switch (hash) {
    case Hash::Sha256: return "SHA2-256";
    case Hash::Sha384: return "SHA2-384";
    case Hash::Sha512: return "SHA2-512";
  }
  return "SHA2-256";
}

size_t hash_size(Hash hash) noexcept {
  switch (hash) {
    case Hash::Sha256: return 32;
    case Hash::Sha384: return 48;
    case Hash::Sha512: return 64;
  }
  return 32;
}

Bytes digest(Hash hash, ByteView data) {
  // EVP_Digest is told no capacity, so the buffer must already match the hash's output, for
  // example 48 bytes for Sha384.
  Bytes out(hash_size(hash));
  unsigned int written = 0;
  // One-shot digests on a fetched algorithm cannot fail short of memory exhaustion.
  if (EVP_Digest(data.data(), data.size(), out.data(), &written, md_of(hash), nullptr) != 1) {
    take_provider_error("digest failed");
    std::abort();
  }
  return out;
}

Bytes sha256(ByteView data) { return digest(Hash::Sha256, data); }

Result<SecretBytes> hmac(Hash hash, ByteView key, ByteView data) {
  SecretBytes out(hash_size(hash));
  size_t written = 0;
  // EVP_Q_mac wants a non-null key pointer even for an empty key.
  static constexpr uint8_t kEmpty = 0;
  const uint8_t* key_data = key.empty() ? &kEmpty : key.data();
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, hash_name(hash), nullptr, key_data, key.size(), data.data(), data.size(),
                out.data(), out.size(), &written) == nullptr ||
      written != out.size()) {
    return std::unexpected(Error::provider(take_provider_error("hmac failed")));
  }
  return out;
}

}  // namespace corvane::crypto
