#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// The boundary's value encoding: big-endian integers, strings and byte strings with an i32 count,
// optionals with a tag byte, sequences with an i32 count, enumerations with a 1-based i32 index.
// Reads from outside fail with LiftError and these texts; a read never allocates from a count
// before the bytes it promises are there. A write whose count would need 2^31 or more fails with
// LowerError instead of wrapping.
namespace corvane::ffi {

// A value read from a buffer that does not decode.
class LiftError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value too large to cross (a count of 2^31 or more).
class LowerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one value from borrowed bytes.
class Reader {
 public:
  explicit Reader(crypto::ByteView bytes) noexcept : bytes_(bytes) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32();
  std::uint64_t u64();
  std::int64_t i64();
  // 0 or 1; "unexpected byte for Boolean" for any other byte.
  bool boolean();
  // The tag of an optional: "unexpected tag byte for Option" for anything but 0 and 1.
  bool option_tag();
  std::string string();
  crypto::Bytes bytes();
  crypto::SecretBytes secret_bytes();
  // A sequence's element count, refused when negative or above what the rest could hold (every
  // element takes at least one byte).
  std::size_t count();
  // An enumeration's 1-based variant index, as read (range checks are the caller's).
  std::int32_t variant() { return i32(); }

  [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - position_; }
  // "junk data left in buffer after lifting (count: {})" unless everything was read.
  void finish() const;

 private:
  crypto::ByteView take(std::size_t count);
  std::size_t length();

  crypto::ByteView bytes_;
  std::size_t position_ = 0;
};

// The largest count a string, byte string or sequence may have.
inline constexpr std::size_t kMaxCount = 0x7FFFFFFF;

// Writes values into a buffer that is wiped when it grows or goes: what crosses may be secret.
class Writer {
 public:
  void u8(std::uint8_t value);
  void u16(std::uint16_t value);
  void u32(std::uint32_t value);
  void i32(std::int32_t value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void boolean(bool value) { u8(value ? 1 : 0); }
  void option_tag(bool present) { u8(present ? 1 : 0); }
  void string(std::string_view text) {
    counted(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void bytes(crypto::ByteView data) { counted(data); }
  // A sequence's element count; LowerError from 2^31.
  void count(std::size_t elements);
  void variant(std::int32_t index) { i32(index); }
  void raw(crypto::ByteView data) { out_.append(data); }

  [[nodiscard]] crypto::ByteView view() const noexcept { return out_.view(); }

 private:
  void counted(crypto::ByteView data);

  crypto::SecretBytes out_;
};

}  // namespace corvane::ffi
