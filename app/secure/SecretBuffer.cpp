/*
 * Replaces, shortens and prints secret bytes; both assignments call wipe() first, since the vector
 * may free or overwrite its old block without clearing it.
 */
#include "app/secure/SecretBuffer.h"

#include <openssl/crypto.h>

#include <ostream>

namespace corvane::app::secure {

SecretBuffer& SecretBuffer::operator=(const SecretBuffer& other) {
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecretBuffer::truncate(std::size_t size) noexcept {
  if (size >= bytes_.size()) return;
  // Cutting 7 bytes to 6 overwrites index 6 while it is still an element; OPENSSL_cleanse is a
  // write the compiler won't drop.
  OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
  bytes_.resize(size);
}

std::ostream& operator<<(std::ostream& out, const SecretBuffer&) { return out << "***"; }

void SecretBuffer::wipe() noexcept {
  if (bytes_.capacity() > 0) {
    // The vector's spare capacity belongs to the same allocation: wipe all of it.
    bytes_.resize(bytes_.capacity());
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }
  bytes_.clear();
}

}  // namespace corvane::app::secure
