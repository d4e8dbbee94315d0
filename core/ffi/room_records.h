#pragma once

#include <optional>
#include <vector>

#include "ffi/codec.h"
#include "ffi_types/core_records.h"

// The boundary encodings of the records that the room and key-package objects take and give:
// fields in declaration order, sequences with their count, optionals with their tag.
namespace corvane::ffi {

void write(Writer& out, const ffi_types::Candidate& value);
void write(Writer& out, const ffi_types::CommitRequest& value);
void write(Writer& out, const ffi_types::CommitOutput& value);
void write(Writer& out, const ffi_types::Committer& value);
void write(Writer& out, const ffi_types::DeviceChange& value);
void write(Writer& out, const ffi_types::Encrypted& value);
void write(Writer& out, const ffi_types::Envelope& value);
void write(Writer& out, const ffi_types::Leaf& value);
void write(Writer& out, const ffi_types::Member& value);
void write(Writer& out, const ffi_types::MembershipPair& value);
void write(Writer& out, const ffi_types::NumberedKey& value);

ffi_types::Candidate read_candidate(Reader& in);
ffi_types::CommitRequest read_commit_request(Reader& in);
ffi_types::CommitOutput read_commit_output(Reader& in);
ffi_types::Committer read_committer(Reader& in);
ffi_types::DeviceChange read_device_change(Reader& in);
ffi_types::Encrypted read_encrypted(Reader& in);
ffi_types::Envelope read_envelope(Reader& in);
ffi_types::Leaf read_leaf(Reader& in);
ffi_types::Member read_member(Reader& in);
ffi_types::MembershipPair read_membership_pair(Reader& in);
ffi_types::NumberedKey read_numbered_key(Reader& in);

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
