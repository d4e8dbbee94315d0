/*
 * Converts records between ffi_types and the core's own types: to_core overloads lead inward,
 * to_export overloads lead outward. The inward ones only read their argument, so they copy plain
 * fields and clone secrets, and the caller's record stays whole. Outward, records that hold
 * secrets or large results are taken by value and moved from, while small descriptive ones are
 * copied. Two inward conversions can refuse their input, both over the length of a seed; the
 * others return their result directly. No state is kept between calls.
 */
#include "session/core_conversions.h"

#include <utility>

namespace corvane::session {

CoreResult<room::Device> to_core(const ffi_types::DeviceKeys& device) {
  // The length is tested before the clone, so a seed of 31 or 33 bytes gives the error and no
  // second copy of the secret is made.
  if (device.seed.size() != 32) return std::unexpected(ffi_types::CoreError{std::string(kDeviceSeedText)});
  return room::Device{device.user, device.device, device.seed.clone(), device.certificate};
}

groupbase::CertificateAuthority to_core(const ffi_types::Authority& authority) {
  return groupbase::CertificateAuthority::from(authority);
}

groupbase::Suite to_core(ffi_types::RoomSuite suite) noexcept {
  switch (suite) {
    case ffi_types::RoomSuite::PostQuantum: return groupbase::Suite::PostQuantum;
    // Classic shares the return below, which also catches a value outside the enum.
    case ffi_types::RoomSuite::Classic: break;
  }
  return groupbase::Suite::Classic;
}

room::CommitRequest to_core(const ffi_types::CommitRequest& request) {
  std::vector<mls::LeafIndex> remove_leaves;
  remove_leaves.reserve(request.remove_leaves.size());
  // Wraps each plain number as a LeafIndex. Order and duplicates stay as given, and no index is
  // checked against a room here.
  for (const std::uint32_t leaf : request.remove_leaves) remove_leaves.emplace_back(leaf);
  return {request.adds, std::move(remove_leaves), request.rotate, request.now, request.keep_out};
}

room::Committer to_core(const ffi_types::Committer& committer) {
  return {committer.commit, committer.device, committer.signature_key};
}

std::vector<room::Member> to_core(std::span<const ffi_types::Member> members) {
  std::vector<room::Member> out;
  out.reserve(members.size());
  for (const auto& member : members) out.push_back({member.user, member.version, member.public_key});
  return out;
}

std::vector<room::MembershipPair> to_core(std::span<const ffi_types::MembershipPair> pairs) {
  std::vector<room::MembershipPair> out;
  out.reserve(pairs.size());
  // The pair is const, so its private key can't be moved out; clone() makes the second copy
  // explicit.
  for (const auto& pair : pairs) out.push_back({pair.version, pair.private_key.clone(), pair.public_key});
  return out;
}

std::vector<room::Envelope> to_core(std::span<const ffi_types::Envelope> envelopes) {
  std::vector<room::Envelope> out;
  out.reserve(envelopes.size());
  for (const auto& envelope : envelopes) {
    out.push_back({envelope.user, envelope.version, envelope.generation, envelope.sealed});
  }
  return out;
}

std::vector<room::NumberedKey> to_core(std::span<const ffi_types::NumberedKey> keys) {
  std::vector<room::NumberedKey> out;
  out.reserve(keys.size());
  for (const auto& key : keys) out.push_back({key.number, key.key.clone()});
  return out;
}

CoreResult<keys::MembershipSecret> to_core(const ffi_types::MembershipSecret& membership) {
  // Only the signing seed's length is tested here; the version and both keys pass through as they
  // are.
  if (membership.sign_seed.size() != 32) {
    return std::unexpected(ffi_types::CoreError{std::string(kSigningSeedText)});
  }
  return keys::MembershipSecret{membership.version, membership.public_key, membership.private_key.clone(),
                                membership.sign_seed.clone()};
}

keys::PersonalKey to_core(const ffi_types::PersonalKey& key) {
  return {key.version, key.public_key, key.private_key.clone()};
}

keys::MembershipContext to_core(const ffi_types::MembershipContext& context) {
  return {context.product, context.org, context.user};
}

keys::GrantContext to_core(const ffi_types::GrantContext& context) {
  return {context.product, context.org, context.org_version, context.admin};
}

ffi_types::RoomSuite to_export(groupbase::Suite suite) noexcept {
  // Asks the suite for its post-quantum property instead of comparing it with a named suite, so
  // that one property decides the exported value.
  return suite.post_quantum() ? ffi_types::RoomSuite::PostQuantum : ffi_types::RoomSuite::Classic;
}

ffi_types::DeviceChange to_export(const room::DeviceChange& change) {
  // Copies, unlike to_room_device_change in chat_to_export.cpp, which moves the same fields out of
  // a change it owns.
  return {change.device, change.user, change.added, change.admitted};
}

ffi_types::Candidate to_export(const room::Candidate& candidate) {
  return {candidate.device, candidate.user, candidate.kind, candidate.signature_key};
}

ffi_types::Leaf to_export(const room::Leaf& leaf) {
  return {leaf.leaf.value, leaf.device, leaf.user, leaf.kind, leaf.signature_key};
}

ffi_types::Envelope to_export(const room::Envelope& envelope) {
  return {envelope.user, envelope.version, envelope.generation, envelope.sealed};
}

ffi_types::Encrypted to_export(room::Encrypted encrypted) {
  return {encrypted.epoch.value, std::move(encrypted.record)};
}

ffi_types::CommitOutput to_export(room::CommitOutput output) {
  // The first four members move across whole. Envelopes and changes hold records with an export
  // type of their own, so these two lists go through to_export_all.
  return {std::move(output.commit),
          std::move(output.group_info),
          std::move(output.welcome),
          std::move(output.key_records),
          to_export_all<ffi_types::Envelope>(std::move(output.envelopes)),
          to_export_all<ffi_types::DeviceChange>(std::move(output.changes))};
}

ffi_types::KeyMaterial to_export(const room::KeyMaterial& material) {
  std::optional<std::string> committer;
  // The committer is known only from the signed part; without one the exported field stays absent
  // instead of becoming an empty string.
  if (material.signed_part) committer = material.signed_part->committer;
  return {std::string(room::key_kind_text(material.kind)), material.generation, material.epoch, std::move(committer)};
}

ffi_types::LinkQr to_export(keys::LinkQr qr) { return {std::move(qr.session), std::move(qr.key_hash)}; }

ffi_types::PersonalKey to_export(keys::PersonalKey key) {
  return {key.version, std::move(key.public_key), std::move(key.private_key)};
}

ffi_types::MembershipSecret to_export(keys::MembershipSecret membership) {
  // Moves the secrets out, so unlike the inward conversion it leaves no second copy with the
  // caller's moved-in value.
  return {membership.version, std::move(membership.public_key), std::move(membership.private_key),
          std::move(membership.sign_seed)};
}

ffi_types::KeyPair to_export(crypto::HpkeKeyPair pair) {
  // The private key comes first here, as in MembershipPair, while PersonalKey and MembershipSecret
  // put the public key first. The braces match by position, so the order matters.
  return {std::move(pair.private_key), std::move(pair.public_key)};
}

ffi_types::NewRecoveryKey to_export(keys::NewRecoveryKey key) { return {std::move(key.bytes), std::move(key.code)}; }

}  // namespace corvane::session
