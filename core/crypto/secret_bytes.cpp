#include "crypto/secret_bytes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>

#include <string.h>

#include <openssl/crypto.h>

namespace corvane::crypto {

// glibc's explicit_bzero is memset at full speed, kept by the compiler; every freed encoding buffer
// passes through here.
void wipe(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

void SecretBytes::reserve(size_t capacity) {
  if (capacity <= bytes_.capacity()) return;
  Storage grown;
  grown.reserve(capacity);  // empty: nothing to move yet
  grown.insert(grown.end(), bytes_.data(), bytes_.data() + bytes_.size());  // within capacity: one copy
  bytes_.swap(grown);  // the old buffer is wiped as it goes back
}

void SecretBytes::resize(size_t size) {
  if (size > bytes_.capacity()) reserve(std::max(size, std::min(2 * bytes_.capacity(), bytes_.max_size())));
  bytes_.resize(size);
}

void SecretBytes::append_growing(ByteView data) {
  const size_t old_size = bytes_.size();
  if (data.size() > bytes_.max_size() - old_size) throw std::length_error("SecretBytes::append");
  // The data may lie in this very buffer, which growing moves.
  const std::less<const uint8_t*> before;
  const bool inside = !before(data.data(), bytes_.data()) && before(data.data(), bytes_.data() + old_size);
  const size_t inside_offset = inside ? static_cast<size_t>(data.data() - bytes_.data()) : 0;
  resize(old_size + data.size());
  const uint8_t* from = inside ? bytes_.data() + inside_offset : data.data();
  std::memmove(bytes_.data() + old_size, from, data.size());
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
