#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"

// The TLS presentation language as RFC 9420 uses it: fixed-width big-endian integers, and
// variable-length vectors whose byte length is a QUIC-style variable-length integer (section 2.1.2).
namespace corvane::mls {

using crypto::Bytes;
using crypto::ByteView;

// Largest value a variable-length integer can carry (30 bits).
inline constexpr uint64_t kMaxVarint = (uint64_t{1} << 30) - 1;

// Writes into wiping memory (the storage of crypto::SecretBytes): every buffer it outgrows or
// frees, nested vectors included, is zeroed first over every byte it held, so one writer serves public values and
// secrets alike and leaves no copy of a secret behind.
class Writer {
 public:
  // Room for a typical structure up front: nested hashing inputs would otherwise grow through
  // every power of two, each outgrown buffer wiped as it is freed.
  Writer() { out_.reserve(kStartingCapacity); }

  void u8(uint8_t value) { out_.append(ByteView(&value, 1)); }
  void u16(uint16_t value);
  void u32(uint32_t value);
  void u64(uint64_t value);
  // The shortest encoding. Values above kMaxVarint cannot be encoded; the writer records a
  // failure that ok() reports, rather than writing a wrong length.
  void varint(uint64_t value);
  void raw(ByteView bytes) { out_.append(bytes); }
  // `count` zero bytes.
  void zeros(size_t count) { out_.resize(out_.size() + count); }
  // opaque data<V>: a varint length, then the bytes.
  void opaque(ByteView bytes);
  // A vector<V> of items: `write_items(Writer&)` writes the items into this writer after room
  // for the longest length, which is then written before them and the items moved up to it.
  // Writing in place spares every nesting level a buffer of its own.
  template <class WriteItems>
  void vector(WriteItems&& write_items) {
    const size_t start = out_.size();
    zeros(kLongestVarint);
    write_items(*this);
    close_vector(start);
  }
  // optional<T>: a presence byte, then the value.
  template <class T, class WriteValue>
  void optional(const std::optional<T>& value, WriteValue&& write_value) {
    u8(value.has_value() ? 1 : 0);
    if (value) write_value(*this, *value);
  }

  // Empties the writer for another value, keeping its buffer: what it held is wiped when the
  // buffer goes, not now.
  void clear() {
    out_.resize(0);
    ok_ = true;
  }

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] ByteView bytes() const noexcept { return out_.view(); }
  // A plain copy of the encoding, for a value that holds no secret.
  [[nodiscard]] Bytes take() const { return out_.expose(); }
  // The encoding itself, still in wiping memory; fails when some length could not be encoded.
  [[nodiscard]] Result<crypto::SecretBytes> take_secret();

 private:
  static constexpr size_t kStartingCapacity = 256;
  static constexpr size_t kLongestVarint = 4;
  // Writes the length of the items after `start` + kLongestVarint at `start`, and moves them up.
  void close_vector(size_t start);

  crypto::SecretBytes out_;
  bool ok_ = true;
};

// Reads from bytes it does not own or copy. Every read checks the remaining length. A failed
// integer, raw or opaque read leaves the reader where it was; a failed vector, optional or
// structure may have consumed part of its input, so nothing is read after a failure.
class Reader {
 public:
  explicit Reader(ByteView bytes) noexcept : bytes_(bytes) {}

  Result<uint8_t> u8();
  Result<uint16_t> u16();
  Result<uint32_t> u32();
  Result<uint64_t> u64();
  // Refuses the reserved 11 prefix and non-minimal encodings.
  Result<uint64_t> varint();
  Result<ByteView> raw(size_t size);
  // opaque data<V>, as a view into the input or as a copy.
  Result<ByteView> opaque_view();
  Result<Bytes> opaque();
  // A vector<V>: reads the length, then calls `read_item(Reader&)` on a reader over exactly those
  // bytes until it is empty. Any item failure fails the vector.
  template <class ReadItem>
  Status vector(ReadItem&& read_item) {
    auto body = opaque_view();
    if (!body) return std::unexpected(body.error());
    Reader items(*body);
    while (!items.empty()) {
      Status status = read_item(items);
      if (!status) return status;
    }
    return {};
  }
  // optional<T>: a presence byte of 0 or 1, then the value read by `read_value(Reader&)`.
  template <class T, class ReadValue>
  Result<std::optional<T>> optional(ReadValue&& read_value) {
    auto present = u8();
    if (!present) return std::unexpected(present.error());
    if (*present == 0) return std::optional<T>();
    if (*present != 1) return fail(ErrorKind::Malformed, "invalid optional presence byte");
    Result<T> value = read_value(*this);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }

  [[nodiscard]] bool empty() const noexcept { return position_ == bytes_.size(); }
  [[nodiscard]] size_t remaining() const noexcept { return bytes_.size() - position_; }
  [[nodiscard]] size_t position() const noexcept { return position_; }
  // Fails when bytes are left over: whole messages must be read to the end.
  Status finish() const;

 private:
  ByteView bytes_;
  size_t position_ = 0;
};

// Decodes a whole value with `read(Reader&)` and refuses trailing bytes.
template <class T, class Read>
Result<T> decode_all(ByteView bytes, Read&& read) {
  Reader reader(bytes);
  Result<T> value = read(reader);
  if (!value) return value;
  if (auto done = reader.finish(); !done) return std::unexpected(done.error());
  return value;
}

}  // namespace corvane::mls
