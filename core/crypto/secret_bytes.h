#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "crypto/bytes.h"

namespace corvane::crypto {

// Overwrites memory with zeros in a way the optimiser cannot drop.
void wipe(void* data, size_t size) noexcept;
inline void wipe(std::span<uint8_t> data) noexcept { wipe(data.data(), data.size()); }

// An allocator that zeroes every buffer it hands back, whole capacity included, so a vector that
// grows never leaves a copy of a secret in freed memory.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes that hold a secret: derived keys, opened private keys, plaintexts, random key inputs.
// Move-only (copies are explicit through clone()), wiped on release and on every reallocation,
// compared in constant time, and printed as "***".
class SecretBytes {
 public:
  using Storage = std::vector<uint8_t, WipingAllocator<uint8_t>>;

  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size) {}
  explicit SecretBytes(ByteView data) : bytes_(data.begin(), data.end()) {}
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&&) noexcept = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // The allocator wipes the buffer as it frees it; wiping here as well would zero it twice.
  ~SecretBytes() = default;

  [[nodiscard]] SecretBytes clone() const { return SecretBytes(view()); }

  [[nodiscard]] uint8_t* data() noexcept { return bytes_.data(); }
  [[nodiscard]] const uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  uint8_t& operator[](size_t i) noexcept { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const noexcept { return bytes_[i]; }
  [[nodiscard]] auto begin() noexcept { return bytes_.begin(); }
  [[nodiscard]] auto end() noexcept { return bytes_.end(); }
  [[nodiscard]] auto begin() const noexcept { return bytes_.begin(); }
  [[nodiscard]] auto end() const noexcept { return bytes_.end(); }

  [[nodiscard]] ByteView view() const noexcept { return {bytes_.data(), bytes_.size()}; }
  [[nodiscard]] std::span<uint8_t> span() noexcept { return {bytes_.data(), bytes_.size()}; }
  // A plain copy, for values that stop being secret (a nonce drawn from the random source).
  [[nodiscard]] Bytes expose() const { return {bytes_.begin(), bytes_.end()}; }

  // Both grow the buffer geometrically, moving what it holds with one copy (the vector's own
  // growth copies byte by byte through a custom allocator); new bytes are zero.
  void resize(size_t size);
  void append(ByteView data) {
    const size_t old_size = bytes_.size();
    if (data.size() > bytes_.capacity() - old_size) return append_growing(data);
    // Within the capacity nothing moves, so data inside this buffer stays where it is.
    bytes_.resize(old_size + data.size());
    if (!data.empty()) std::memmove(bytes_.data() + old_size, data.data(), data.size());
  }
  // Room for `capacity` bytes without a further move; never shrinks.
  void reserve(size_t capacity);
  [[nodiscard]] size_t capacity() const noexcept { return bytes_.capacity(); }
  // Empties the value and zeroes the whole buffer at once, not only when it is freed.
  void clear() noexcept {
    wipe(bytes_.data(), bytes_.capacity());
    bytes_.clear();
  }

  // Constant time in the contents (the sizes are not secret).
  friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept;

 private:
  void append_growing(ByteView data);

  Storage bytes_;
};

// Constant-time comparison of equal-length byte strings; false when the lengths differ.
bool constant_time_equal(ByteView a, ByteView b) noexcept;

std::ostream& operator<<(std::ostream& out, const SecretBytes& secret);

}  // namespace corvane::crypto
