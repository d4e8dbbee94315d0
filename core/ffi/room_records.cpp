#include "ffi/room_records.h"

#include "ffi/records.h"

namespace corvane::ffi {

using namespace ffi_types;

namespace {

template <class T>
void write_all(Writer& out, const std::vector<T>& values) {
  out.count(values.size());
  for (const T& value : values) write(out, value);
}

}  // namespace

std::vector<crypto::Bytes> read_bytes_list(Reader& in) {
  return read_sequence(in, [](Reader& r) { return r.bytes(); });
}

std::vector<std::uint64_t> read_u64_list(Reader& in) {
  return read_sequence(in, [](Reader& r) { return r.u64(); });
}

std::optional<crypto::Bytes> read_optional_bytes(Reader& in) {
  return read_optional(in, [](Reader& r) { return r.bytes(); });
}

void write_bytes_list(Writer& out, const std::vector<crypto::Bytes>& values) {
  out.count(values.size());
  for (const crypto::Bytes& value : values) out.bytes(value);
}

void write(Writer& out, const Candidate& value) {
  out.string(value.device);
  out.string(value.user);
  out.string(value.kind);
  out.bytes(value.signature_key);
}

Candidate read_candidate(Reader& in) {
  Candidate value;
  value.device = in.string();
  value.user = in.string();
  value.kind = in.string();
  value.signature_key = in.bytes();
  return value;
}

void write(Writer& out, const CommitRequest& value) {
  write_bytes_list(out, value.adds);
  out.count(value.remove_leaves.size());
  for (const std::uint32_t leaf : value.remove_leaves) out.u32(leaf);
  out.boolean(value.rotate);
  out.i64(value.now);
  out.count(value.keep_out.size());
  for (const std::string& device : value.keep_out) out.string(device);
}

CommitRequest read_commit_request(Reader& in) {
  CommitRequest value;
  value.adds = read_bytes_list(in);
  value.remove_leaves = read_sequence(in, [](Reader& r) { return r.u32(); });
  value.rotate = in.boolean();
  value.now = in.i64();
  value.keep_out = read_sequence(in, [](Reader& r) { return r.string(); });
  return value;
}

void write(Writer& out, const CommitOutput& value) {
  out.bytes(value.commit);
  out.bytes(value.group_info);
  out.option_tag(value.welcome.has_value());
  if (value.welcome) out.bytes(*value.welcome);
  write_bytes_list(out, value.key_records);
  write_all(out, value.envelopes);
  write_all(out, value.changes);
}

CommitOutput read_commit_output(Reader& in) {
  CommitOutput value;
  value.commit = in.bytes();
  value.group_info = in.bytes();
  value.welcome = read_optional_bytes(in);
  value.key_records = read_bytes_list(in);
  value.envelopes = read_sequence(in, read_envelope);
  value.changes = read_sequence(in, read_device_change);
  return value;
}

void write(Writer& out, const Committer& value) {
  out.bytes(value.commit);
  out.string(value.device);
  out.bytes(value.signature_key);
}

Committer read_committer(Reader& in) {
  Committer value;
  value.commit = in.bytes();
  value.device = in.string();
  value.signature_key = in.bytes();
  return value;
}

void write(Writer& out, const DeviceChange& value) {
  out.string(value.device);
  out.string(value.user);
  out.boolean(value.added);
  out.boolean(value.admitted);
}

DeviceChange read_device_change(Reader& in) {
  DeviceChange value;
  value.device = in.string();
  value.user = in.string();
  value.added = in.boolean();
  value.admitted = in.boolean();
  return value;
}

void write(Writer& out, const Encrypted& value) {
  out.u64(value.epoch);
  out.bytes(value.record);
}

Encrypted read_encrypted(Reader& in) {
  Encrypted value;
  value.epoch = in.u64();
  value.record = in.bytes();
  return value;
}

void write(Writer& out, const Envelope& value) {
  out.string(value.user);
  out.u64(value.version);
  out.u64(value.generation);
  out.bytes(value.sealed);
}

Envelope read_envelope(Reader& in) {
  Envelope value;
  value.user = in.string();
  value.version = in.u64();
  value.generation = in.u64();
  value.sealed = in.bytes();
  return value;
}

void write(Writer& out, const Leaf& value) {
  out.u32(value.leaf);
  out.string(value.device);
  out.string(value.user);
  out.string(value.kind);
  out.bytes(value.signature_key);
}

Leaf read_leaf(Reader& in) {
  Leaf value;
  value.leaf = in.u32();
  value.device = in.string();
  value.user = in.string();
  value.kind = in.string();
  value.signature_key = in.bytes();
  return value;
}

void write(Writer& out, const Member& value) {
  out.string(value.user);
  out.u64(value.version);
  out.bytes(value.public_key);
}

Member read_member(Reader& in) {
  Member value;
  value.user = in.string();
  value.version = in.u64();
  value.public_key = in.bytes();
  return value;
}

void write(Writer& out, const MembershipPair& value) {
  out.u64(value.version);
  out.bytes(value.private_key.view());
  out.bytes(value.public_key);
}

MembershipPair read_membership_pair(Reader& in) {
  MembershipPair value;
  value.version = in.u64();
  value.private_key = in.secret_bytes();
  value.public_key = in.bytes();
  return value;
}

void write(Writer& out, const NumberedKey& value) {
  out.u64(value.number);
  out.bytes(value.key.view());
}

NumberedKey read_numbered_key(Reader& in) {
  NumberedKey value;
  value.number = in.u64();
  value.key = in.secret_bytes();
  return value;
}

}  // namespace corvane::ffi
