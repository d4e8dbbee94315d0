#include "crypto/secret_bytes.h"

#include <ostream>

#include <openssl/crypto.h>

namespace corvane::crypto {

void wipe(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

bool constant_time_equal(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept {
  return constant_time_equal(a.view(), b.view());
}

std::ostream& operator<<(std::ostream& out, const SecretBytes&) { return out << "***"; }

}  // namespace corvane::crypto
