/*
 * Reads and writes lists and optionals of plain values for the room records, passing a one-element
 * reader to the shared sequence and optional templates.
 */
#include "ffi/room_records.h"

#include "ffi/records.h"

namespace corvane::ffi {

std::vector<crypto::Bytes> read_bytes_list(Reader& in) {
  return read_sequence(in, [](Reader& r) { return r.bytes(); });
}

std::vector<std::uint64_t> read_u64_list(Reader& in) {
  return read_sequence(in, [](Reader& r) { return r.u64(); });
}

std::optional<crypto::Bytes> read_optional_bytes(Reader& in) {
  return read_optional(in, [](Reader& r) { return r.bytes(); });
}

// Mirrors read_bytes_list: the count, then each byte string.
void write_bytes_list(Writer& out, const std::vector<crypto::Bytes>& values) {
  out.count(values.size());
  for (const crypto::Bytes& value : values) out.bytes(value);
}

}  // namespace corvane::ffi
