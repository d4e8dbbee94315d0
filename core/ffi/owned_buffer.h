#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "ffi/corvane_chat_ffi.h"

// A CoreBuffer that the core owns: one handed in by the host (adopted, then freed when it goes) or
// one made to hand out. Every buffer is wiped before it is freed, since store values, seeds and
// recovery keys cross in them. An empty buffer carries a placeholder address that is never read,
// written or freed.
namespace corvane::ffi {

class OwnedBuffer {
 public:
  OwnedBuffer() noexcept = default;
  OwnedBuffer(OwnedBuffer&& other) noexcept;
  OwnedBuffer& operator=(OwnedBuffer&& other) noexcept;
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { reset(); }

  // Takes over a buffer from the host. A buffer that breaks the rules (no data with a non-zero
  // capacity or length, a length above its capacity) is kept as broken: it is never read or freed,
  // and bytes() names the rule it broke.
  static OwnedBuffer adopt(CoreBuffer buffer) noexcept;
  // A new buffer holding a copy of `bytes` (the placeholder when empty).
  static OwnedBuffer copy_of(crypto::ByteView bytes);
  static OwnedBuffer copy_of(std::string_view text);

  // The rule the buffer broke, or null.
  [[nodiscard]] const char* broken_rule() const noexcept { return broken_; }
  // The bytes; LiftError naming the broken rule for a broken buffer.
  [[nodiscard]] crypto::ByteView bytes() const;
  // The bytes as text, taken as UTF-8 without a check.
  [[nodiscard]] std::string text() const;

  // Hands the buffer out; this object is left empty.
  [[nodiscard]] CoreBuffer release() noexcept;

 private:
  void reset() noexcept;

  CoreBuffer buffer_{0, 0, nullptr};
  const char* broken_ = nullptr;
};

// The rule a buffer breaks, or null.
const char* broken_buffer_rule(const CoreBuffer& buffer) noexcept;

// The buffer that goes with any status other than success: no data, no length.
inline constexpr CoreBuffer kEmptyBuffer{0, 0, nullptr};

// Frees a buffer that the core handed out, wiping it first; the placeholder and a null one are left.
void free_core_buffer(CoreBuffer buffer) noexcept;

}  // namespace corvane::ffi
