#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace corvane::crypto {

// The process-wide handle on OpenSSL's algorithms: fetched once on first use (thread-safe) and only
// read afterwards. Fetching up front keeps every later call free of name look-ups and locks.
struct Provider {
  EVP_MD* sha256 = nullptr;
  EVP_MD* sha384 = nullptr;
  EVP_MD* sha512 = nullptr;
  EVP_CIPHER* aes_128_gcm = nullptr;
  EVP_CIPHER* aes_256_gcm = nullptr;
  EVP_KDF* hkdf = nullptr;
};

// The provider; stops the program when OpenSSL cannot supply one of the algorithms.
const Provider& provider();

// OpenSSL's reason text for the oldest queued error (or `fallback` when the queue is empty);
// clears the queue so a later failure does not report a stale reason.
std::string take_provider_error(const char* fallback);

}  // namespace corvane::crypto
