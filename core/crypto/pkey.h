#pragma once

#include <memory>

// An owned OpenSSL key object, for key types that keep one imported key across many operations.
// OpenSSL wipes the private key material of a freed key (OPENSSL_secure_clear_free).
struct evp_pkey_st;

namespace corvane::crypto {

struct PkeyFree {
  void operator()(evp_pkey_st* key) const noexcept;
};

using Pkey = std::unique_ptr<evp_pkey_st, PkeyFree>;

}  // namespace corvane::crypto
