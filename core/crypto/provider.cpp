/*
 * Fetches the OpenSSL algorithms into one static table on the first call of provider() and hands
 * out a const reference to it from then on. A failed fetch aborts inside make_provider, so callers
 * never meet a null algorithm.
 */
#include "crypto/provider.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/err.h>

#include "crypto/pkey.h"

namespace corvane::crypto {
namespace {

template <class T>
T* required(T* algorithm, const char* name) {
  if (algorithm == nullptr) {
    std::fprintf(stderr, "corvane: the crypto provider lacks %s\n", name);
    std::abort();
  }
  return algorithm;
}

Provider make_provider() {
  Provider p;
  p.sha256 = required(EVP_MD_fetch(nullptr, "SHA2-256", nullptr), "SHA-256");
  p.sha384 = required(EVP_MD_fetch(nullptr, "SHA2-384", nullptr), "SHA-384");
  p.sha512 = required(EVP_MD_fetch(nullptr, "SHA2-512", nullptr), "SHA-512");
  p.aes_128_gcm = required(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr), "AES-128-GCM");
  p.aes_256_gcm = required(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), "AES-256-GCM");
  p.hkdf = required(EVP_KDF_fetch(nullptr, "HKDF", nullptr), "HKDF");
  return p;
}

}  // namespace

const Provider& provider() {
  // Never freed: the provider lives as long as the process.
  static const Provider instance = make_provider();
  return instance;
}

void PkeyFree::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }

std::string take_provider_error(const char* fallback) {
  // ERR_get_error takes the oldest entry off the calling thread's queue, and the clear drops the
  // rest. A code without reason text gives null, so the fallback covers that case as well as the
  // empty queue.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : fallback;
}

}  // namespace corvane::crypto
