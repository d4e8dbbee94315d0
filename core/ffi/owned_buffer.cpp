/*
 * Moves malloc'd byte buffers across the host boundary with one owner at a time. adopt and copy_of
 * fill an OwnedBuffer, bytes and text read it, and release or a move empties the source so that
 * two objects don't free the same memory. The buffer and its broken-rule text travel together,
 * because reset frees the memory only when that text is null.
 */
#include "ffi/owned_buffer.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "ffi/codec.h"

namespace corvane::ffi {

namespace {

// The address an empty buffer carries; never read, written or freed.
constinit const std::uint8_t kPlaceholder[1] = {0};

std::uint8_t* placeholder() noexcept { return const_cast<std::uint8_t*>(kPlaceholder); }

}  // namespace

// The texts are literals, so broken_ can keep the pointer without owning it. Length 5 with
// capacity 4 gets the second text; all zeros with null data passes.
const char* broken_buffer_rule(const CoreBuffer& buffer) noexcept {
  if (buffer.data == nullptr && (buffer.capacity != 0 || buffer.len != 0)) {
    return "CoreBuffer has no data but a non-zero capacity or length";
  }
  if (buffer.len > buffer.capacity) return "CoreBuffer length is above its capacity";
  return nullptr;
}

void free_core_buffer(CoreBuffer buffer) noexcept {
  if (buffer.data == nullptr || buffer.data == placeholder()) return;
  // Wipes the whole capacity, not just len, since bytes past the length may hold older data.
  OPENSSL_cleanse(buffer.data, static_cast<std::size_t>(buffer.capacity));
  std::free(buffer.data);
}

OwnedBuffer::OwnedBuffer(OwnedBuffer&& other) noexcept
    : buffer_(std::exchange(other.buffer_, kEmptyBuffer)), broken_(std::exchange(other.broken_, nullptr)) {}

OwnedBuffer& OwnedBuffer::operator=(OwnedBuffer&& other) noexcept {
  if (this != &other) {
    // Frees the current buffer before it is overwritten; without the self check this would free
    // the source too.
    reset();
    buffer_ = std::exchange(other.buffer_, kEmptyBuffer);
    broken_ = std::exchange(other.broken_, nullptr);
  }
  return *this;
}

OwnedBuffer OwnedBuffer::adopt(CoreBuffer buffer) noexcept {
  OwnedBuffer owned;
  owned.buffer_ = buffer;
  owned.broken_ = broken_buffer_rule(buffer);
  return owned;
}

OwnedBuffer OwnedBuffer::copy_of(crypto::ByteView bytes) {
  OwnedBuffer owned;
  // malloc(0) may return null, which the check below would take for a lack of memory.
  if (bytes.empty()) {
    owned.buffer_ = CoreBuffer{0, 0, placeholder()};
    return owned;
  }
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (data == nullptr) throw std::bad_alloc();
  std::memcpy(data, bytes.data(), bytes.size());
  owned.buffer_ = CoreBuffer{bytes.size(), bytes.size(), data};
  return owned;
}

OwnedBuffer OwnedBuffer::copy_of(std::string_view text) {
  return copy_of(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

crypto::ByteView OwnedBuffer::bytes() const {
  if (broken_ != nullptr) throw LiftError(broken_);
  if (buffer_.data == nullptr) return {};
  return {buffer_.data, static_cast<std::size_t>(buffer_.len)};
}

std::string OwnedBuffer::text() const {
  crypto::ByteView view = bytes();
  return {reinterpret_cast<const char*>(view.data()), view.size()};
}

CoreBuffer OwnedBuffer::release() noexcept {
  broken_ = nullptr;
  return std::exchange(buffer_, kEmptyBuffer);
}

void OwnedBuffer::reset() noexcept {
  if (broken_ == nullptr) free_core_buffer(buffer_);
  buffer_ = kEmptyBuffer;
  broken_ = nullptr;
}

}  // namespace corvane::ffi
