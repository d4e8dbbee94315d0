#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/codec.h"
#include "mls/error.h"

// A Writer for encodings that hold secrets. The codec's Writer grows a plain byte vector and frees
// its nested buffers unwiped; this one writes every byte straight into wiped memory, nested
// vectors included, so an encoded private key or epoch secret leaves no copy behind.
namespace corvane::mls {

using crypto::SecretBytes;

class SecretWriter {
 public:
  void u8(uint8_t value) { out_.append(ByteView(&value, 1)); }
  void u16(uint16_t value);
  void u32(uint32_t value);
  void u64(uint64_t value);
  // The shortest variable-length integer; values above kMaxVarint make ok() false.
  void varint(uint64_t value);
  void raw(ByteView bytes) { out_.append(bytes); }
  // opaque data<V>: a varint length, then the bytes.
  void opaque(ByteView bytes);
  // A vector<V> of items written by `write_items(SecretWriter&)`.
  template <class WriteItems>
  void vector(WriteItems&& write_items) {
    SecretWriter nested;
    write_items(nested);
    if (!nested.ok_) ok_ = false;
    opaque(nested.out_.view());
  }
  // A value that holds no secret, in its own encoding (`value.encode(Writer&)`).
  template <class T>
  void public_value(const T& value) {
    Writer plain;
    value.encode(plain);
    if (!plain.ok()) ok_ = false;
    raw(plain.bytes());
  }

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] ByteView view() const noexcept { return out_.view(); }
  // The encoding; fails when some length could not be encoded.
  Result<SecretBytes> take();

 private:
  SecretBytes out_;
  bool ok_ = true;
};

// The reading side: an opaque<V> secret of exactly `size` bytes, copied straight into wiped
// memory; the error names `what`.
Result<SecretBytes> read_secret(Reader& reader, size_t size, std::string_view what);

}  // namespace corvane::mls
