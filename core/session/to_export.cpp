/*
 * Turns the core's results into exported records. Functions that take a const reference copy the
 * fields, while those that take their argument by value move the contents out, so a caller that
 * passes an rvalue avoids duplicating buffers and secrets. Nested lists in a commit go through
 * to_export_all, which calls the matching overload here for each element.
 */
#include "session/to_export.h"

#include <utility>

namespace corvane::session {

// The core's suite is an object that is asked about its property, not an enum, so anything that
// isn't post-quantum is exported as Classic.
ffi_types::RoomSuite to_export(groupbase::Suite suite) noexcept {
  return suite.post_quantum() ? ffi_types::RoomSuite::PostQuantum : ffi_types::RoomSuite::Classic;
}

ffi_types::DeviceChange to_export(const room::DeviceChange& change) {
  return {change.device, change.user, change.added, change.admitted};
}

ffi_types::Candidate to_export(const room::Candidate& candidate) {
  return {candidate.device, candidate.user, candidate.kind, candidate.signature_key};
}

ffi_types::Leaf to_export(const room::Leaf& leaf) {
  // The position is unwrapped to its plain number, the form that a commit request's remove_leaves
  // takes on the way back in.
  return {leaf.leaf.value, leaf.device, leaf.user, leaf.kind, leaf.signature_key};
}

ffi_types::Envelope to_export(const room::Envelope& envelope) {
  return {envelope.user, envelope.version, envelope.generation, envelope.sealed};
}

ffi_types::Encrypted to_export(room::Encrypted encrypted) {
  return {encrypted.epoch.value, std::move(encrypted.record)};
}

// The buffers are moved, and the two lists are converted in order. Their elements bind to const
// reference overloads, so envelope and change fields are copied.
ffi_types::CommitOutput to_export(room::CommitOutput output) {
  return {std::move(output.commit),
          std::move(output.group_info),
          std::move(output.welcome),
          std::move(output.key_records),
          to_export_all<ffi_types::Envelope>(std::move(output.envelopes)),
          to_export_all<ffi_types::DeviceChange>(std::move(output.changes))};
}

ffi_types::KeyMaterial to_export(const room::KeyMaterial& material) {
  std::optional<std::string> committer;
  // Material without a signed part is exported with no committer, which keeps it distinct from one
  // whose committer is an empty string.
  if (material.signed_part) committer = material.signed_part->committer;
  return {std::string(room::key_kind_text(material.kind)), material.generation, material.epoch, std::move(committer)};
}

ffi_types::LinkQr to_export(keys::LinkQr qr) { return {std::move(qr.session), std::move(qr.key_hash)}; }

ffi_types::PersonalKey to_export(keys::PersonalKey key) {
  return {key.version, std::move(key.public_key), std::move(key.private_key)};
}

ffi_types::MembershipSecret to_export(keys::MembershipSecret membership) {
  return {membership.version, std::move(membership.public_key), std::move(membership.private_key),
          std::move(membership.sign_seed)};
}

ffi_types::KeyPair to_export(crypto::HpkeKeyPair pair) {
  // The private key comes first here, unlike in PersonalKey and MembershipSecret. The fields are
  // positional, so the order must follow the record.
  return {std::move(pair.private_key), std::move(pair.public_key)};
}

ffi_types::NewRecoveryKey to_export(keys::NewRecoveryKey key) { return {std::move(key.bytes), std::move(key.code)}; }

}  // namespace corvane::session
