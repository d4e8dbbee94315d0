/*
 * Turns exported records into the core's types field by field, with the overload chosen by the
 * argument's type. The functions share no state and only read their input, so private keys and
 * seeds are cloned and the caller's record keeps its own copy. Most conversions can't report a
 * failure; the device and membership ones return a CoreResult, because they check a seed's length
 * before building anything. Lists are converted one element at a time in their given order, and an
 * empty list gives an empty vector.
 */
#include "session/to_core.h"

#include <utility>

namespace corvane::session {

// Only Http carries its status over: Http with 503 and "busy" becomes http(503, "busy"), while
// Crypto with "tls" leaves the switch and becomes state("tls"). The switch has no default, so
// compilers that warn about unhandled enumerators can point out a new kind; without a case of its
// own it would end as State.
account::AccountError from_native(const ffi_types::NativeError& error) {
  using Native = ffi_types::NativeError;
  using account::AccountError;
  switch (error.kind) {
    case Native::Kind::Http: return AccountError::http(error.status, error.reason);
    case Native::Kind::Refused: return AccountError::refused(error.reason);
    case Native::Kind::Storage: return AccountError::storage(error.reason);
    case Native::Kind::State:
    case Native::Kind::Crypto: break;
  }
  return AccountError::state(error.reason);
}

CoreResult<room::Device> to_core(const ffi_types::DeviceKeys& device) {
  // The check comes before the clone, so a seed of 31 or 33 bytes, or an empty one, fails without
  // being copied.
  if (device.seed.size() != 32) return std::unexpected(ffi_types::CoreError{std::string(kDeviceSeedText)});
  return room::Device{device.user, device.device, device.seed.clone(), device.certificate};
}

groupbase::CertificateAuthority to_core(const ffi_types::Authority& authority) {
  return {authority.product, authority.org, authority.cert_public_key};
}

groupbase::Suite to_core(ffi_types::RoomSuite suite) noexcept {
  switch (suite) {
    case ffi_types::RoomSuite::PostQuantum: return groupbase::Suite::PostQuantum;
    case ffi_types::RoomSuite::Classic: break;
  }
  // Reached for Classic and also for any value outside the two enumerators, so the function always
  // returns a suite.
  return groupbase::Suite::Classic;
}

room::CommitRequest to_core(const ffi_types::CommitRequest& request) {
  std::vector<mls::LeafIndex> remove_leaves;
  remove_leaves.reserve(request.remove_leaves.size());
  // Each raw number is wrapped in the core's leaf type as it stands. to_export() for a leaf does
  // the reverse by reading its value.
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
  // The span is const, so the private key can't be moved out and needs an explicit clone.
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
  if (membership.sign_seed.size() != 32) {
    return std::unexpected(ffi_types::CoreError{std::string(kSigningSeedText)});
  }
  // Fields are matched by position, with the public key before the private key. Reordering either
  // struct means changing this list too.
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

}  // namespace corvane::session
