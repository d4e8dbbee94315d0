#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <utility>
#include <vector>

namespace corvane::app::secure {

// Bytes that hold a secret (a sealing key, an opened value, a keychain item): the whole buffer,
// spare capacity included, is overwritten before it is released.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t size) : bytes_(size) {}
  explicit SecretBuffer(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  // Bytes written out in the code (test values): braces list bytes, as a vector's do.
  SecretBuffer(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}
  // Takes over the vector's buffer, so no unwiped copy is left behind.
  SecretBuffer(std::vector<std::uint8_t>&& bytes) noexcept : bytes_(std::move(bytes)) {}
  SecretBuffer(const SecretBuffer& other) : bytes_(other.bytes_) {}
  SecretBuffer(SecretBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBuffer& operator=(const SecretBuffer& other);
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  ~SecretBuffer() { wipe(); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  // A view for reading, as any byte span is read; the bytes stay here.
  operator std::span<const std::uint8_t>() const noexcept { return bytes_; }
  // Shrinks without reallocating, so nothing is left behind in a freed block.
  void truncate(std::size_t size) noexcept;

  bool operator==(const SecretBuffer& other) const { return bytes_ == other.bytes_; }
  // Prints "***", never the bytes.
  friend std::ostream& operator<<(std::ostream& out, const SecretBuffer& secret);

 private:
  void wipe() noexcept;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace corvane::app::secure
