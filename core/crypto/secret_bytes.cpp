#include "crypto/secret_bytes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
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

SecretBytes::SecretBytes(size_t size) {
  reserve(size);
  resize(size);
}

SecretBytes::SecretBytes(ByteView data) { append(data); }

void SecretBytes::release() noexcept {
  if (data_ == nullptr) return;
  wipe(data_, held_);
  ::operator delete(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = held_ = 0;
}

void SecretBytes::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  auto* grown = static_cast<uint8_t*>(::operator new(capacity));
  if (size_ != 0) std::memcpy(grown, data_, size_);
  const size_t size = size_;
  release();  // the old buffer is wiped as it goes back
  data_ = grown;
  size_ = held_ = size;
  capacity_ = capacity;
}

void SecretBytes::resize(size_t size) {
  if (size > capacity_) {
    constexpr size_t kLargest = std::numeric_limits<size_t>::max() / 2;
    if (size > kLargest) throw std::length_error("SecretBytes::resize");
    reserve(std::max(size, 2 * capacity_));
  }
  // Bytes behind the size may still hold what a shrunk value left there.
  if (size > size_) std::memset(data_ + size_, 0, size - size_);
  grow_size(size);
}

void SecretBytes::append_growing(ByteView data) {
  const size_t old_size = size_;
  if (data.size() > std::numeric_limits<size_t>::max() / 2 - old_size) throw std::length_error("SecretBytes::append");
  // The data may lie in this very buffer, which growing moves.
  const std::less<const uint8_t*> before;
  const bool inside = data_ != nullptr && !before(data.data(), data_) && before(data.data(), data_ + old_size);
  const size_t inside_offset = inside ? static_cast<size_t>(data.data() - data_) : 0;
  reserve(std::max(old_size + data.size(), 2 * capacity_));
  const uint8_t* from = inside ? data_ + inside_offset : data.data();
  std::memmove(data_ + old_size, from, data.size());
  grow_size(old_size + data.size());
}

bool constant_time_equal(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept { return constant_time_equal(a.view(), b.view()); }

std::ostream& operator<<(std::ostream& out, const SecretBytes&) { return out << "***"; }

}  // namespace corvane::crypto
