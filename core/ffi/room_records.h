#pragma once

#include <optional>
#include <vector>

#include "ffi/codec.h"
#include "ffi/records.h"
#include "ffi_types/core_records.h"

// The boundary encodings of the records that the room and key-package objects take and give:
// fields by their lists (ffi_types), sequences with their count, optionals with their tag.
namespace corvane::ffi {

inline constexpr auto read_candidate = read_named<ffi_types::Candidate>;
inline constexpr auto read_commit_request = read_named<ffi_types::CommitRequest>;
inline constexpr auto read_commit_output = read_named<ffi_types::CommitOutput>;
inline constexpr auto read_committer = read_named<ffi_types::Committer>;
inline constexpr auto read_device_change = read_named<ffi_types::DeviceChange>;
inline constexpr auto read_encrypted = read_named<ffi_types::Encrypted>;
inline constexpr auto read_envelope = read_named<ffi_types::Envelope>;
inline constexpr auto read_leaf = read_named<ffi_types::Leaf>;
inline constexpr auto read_member = read_named<ffi_types::Member>;
inline constexpr auto read_membership_pair = read_named<ffi_types::MembershipPair>;
inline constexpr auto read_numbered_key = read_named<ffi_types::NumberedKey>;

// A sequence: its count, then each element read by `read`.
template <class Read>
auto read_sequence(Reader& in, Read read) {
  const std::size_t count = in.count();
  std::vector<decltype(read(in))> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) values.push_back(read(in));
  return values;
}

// An optional: its tag, then the value read by `read` when present.
template <class Read>
auto read_optional(Reader& in, Read read) {
  using Value = decltype(read(in));
  return in.option_tag() ? std::optional<Value>(read(in)) : std::optional<Value>();
}

// Sequences and optionals of plain values.
std::vector<crypto::Bytes> read_bytes_list(Reader& in);
std::vector<std::uint64_t> read_u64_list(Reader& in);
std::optional<crypto::Bytes> read_optional_bytes(Reader& in);
void write_bytes_list(Writer& out, const std::vector<crypto::Bytes>& values);

}  // namespace corvane::ffi
