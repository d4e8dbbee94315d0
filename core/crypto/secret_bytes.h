#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <span>
#include <utility>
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
//
// The buffer is its own rather than a vector's, so that a freed buffer is wiped over the bytes it
// ever held, not over its whole capacity: encoders start with room to spare and free thousands of
// buffers per commit.
class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  explicit SecretBytes(size_t size);
  explicit SecretBytes(ByteView data);
  SecretBytes(SecretBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        held_(std::exchange(other.held_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      held_ = std::exchange(other.held_, 0);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { release(); }

  [[nodiscard]] SecretBytes clone() const { return SecretBytes(view()); }

  [[nodiscard]] uint8_t* data() noexcept { return data_; }
  [[nodiscard]] const uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  uint8_t& operator[](size_t i) noexcept { return data_[i]; }
  const uint8_t& operator[](size_t i) const noexcept { return data_[i]; }
  [[nodiscard]] uint8_t* begin() noexcept { return data_; }
  [[nodiscard]] uint8_t* end() noexcept { return data_ + size_; }
  [[nodiscard]] const uint8_t* begin() const noexcept { return data_; }
  [[nodiscard]] const uint8_t* end() const noexcept { return data_ + size_; }

  [[nodiscard]] ByteView view() const noexcept { return {data_, size_}; }
  [[nodiscard]] std::span<uint8_t> span() noexcept { return {data_, size_}; }
  // A plain copy, for values that stop being secret (a nonce drawn from the random source).
  [[nodiscard]] Bytes expose() const { return {begin(), end()}; }

  // Both grow the buffer geometrically; new bytes are zero.
  void resize(size_t size);
  void append(ByteView data) {
    if (data.size() > capacity_ - size_) return append_growing(data);
    // Within the capacity nothing moves, so data inside this buffer stays where it is.
    if (!data.empty()) std::memmove(data_ + size_, data.data(), data.size());
    grow_size(size_ + data.size());
  }
  // Room for `capacity` bytes without a further move; never shrinks.
  void reserve(size_t capacity);
  [[nodiscard]] size_t capacity() const noexcept { return capacity_; }
  // Empties the value and zeroes every byte the buffer held at once, not only when it is freed.
  void clear() noexcept {
    wipe(data_, held_);
    size_ = 0;
    held_ = 0;
  }

  // Constant time in the contents (the sizes are not secret).
  friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept;

 private:
  void grow_size(size_t size) noexcept {
    size_ = size;
    if (size > held_) held_ = size;
  }
  void append_growing(ByteView data);
  // Wipes the bytes held and frees the buffer.
  void release() noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // The most bytes the buffer has held since it was allocated or cleared: a value that shrank
  // leaves its tail behind its size, and all of it is wiped.
  size_t held_ = 0;
};

// Constant-time comparison of equal-length byte strings; false when the lengths differ.
bool constant_time_equal(ByteView a, ByteView b) noexcept;

std::ostream& operator<<(std::ostream& out, const SecretBytes& secret);

}  // namespace corvane::crypto
