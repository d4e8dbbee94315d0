/*
 * Encodes integers and lengths through a short-lived plain Writer and appends the result to out_,
 * while opaque contents go there directly. A length that cannot be encoded clears ok_, which
 * nothing sets again, so take fails however much is written afterwards.
 */
#include "mls/secret_writer.h"

#include <string>

namespace corvane::mls {

void SecretWriter::u16(uint16_t value) {
  Writer plain;
  plain.u16(value);
  raw(plain.bytes());
}

void SecretWriter::u32(uint32_t value) {
  Writer plain;
  plain.u32(value);
  raw(plain.bytes());
}

void SecretWriter::u64(uint64_t value) {
  Writer plain;
  plain.u64(value);
  raw(plain.bytes());
}

void SecretWriter::varint(uint64_t value) {
  // Only a length passes through the plain Writer, never a secret byte.
  Writer plain;
  plain.varint(value);
  // Writing goes on after a failure, so view() may then show a broken encoding; ok() tells.
  if (!plain.ok()) ok_ = false;
  raw(plain.bytes());
}

void SecretWriter::opaque(ByteView bytes) {
  varint(bytes.size());
  raw(bytes);
}

Result<SecretBytes> SecretWriter::take() {
  if (!ok_) return fail(ErrorKind::kInternal, "value is too long to encode");
  // Moves the buffer out, so this should be the last call on a writer.
  return std::move(out_);
}

Result<SecretBytes> read_secret(Reader& reader, size_t size, std::string_view what) {
  auto bytes = reader.opaque_view();
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() != size)
    return fail(std::string(what) + " must be " + std::to_string(size) + " bytes, not " +
                std::to_string(bytes->size()));
  return SecretBytes(*bytes);
}

}  // namespace corvane::mls
