#pragma once

#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/hpke.h"
#include "ffi_types/core_records.h"
#include "ffi_types/values.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/suite.h"
#include "keys/link_texts.h"
#include "keys/membership_key.h"
#include "keys/org_recovery_grant.h"
#include "keys/personal_key.h"
#include "keys/recovery_key.h"
#include "room/commit_records.h"
#include "room/device.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/room.h"

// The core's own types as the exported records, on their way out of the core, and the exported
// error that every conversion and operation below the boundary fails with.
namespace corvane::session {

template <class T>
using CoreResult = std::expected<T, ffi_types::CoreError>;

// The texts of this layer's own checks.
inline constexpr std::string_view kDeviceSeedText = "a device seed is 32 bytes";
inline constexpr std::string_view kSigningSeedText = "a membership signing seed is 32 bytes";

// A failure of the key, record or crypto code as the exported error, its display text unchanged.
template <class E>
ffi_types::CoreError core_error(const E& error) {
  return ffi_types::CoreError{error.message()};
}

// A core result as the exported one: the value moved over, a failure by its display text.
template <class T, class E>
CoreResult<T> core_result(std::expected<T, E> result) {
  if (!result) return std::unexpected(core_error(result.error()));
  return std::move(*result);
}

ffi_types::RoomSuite to_export(groupbase::Suite suite) noexcept;
ffi_types::DeviceChange to_export(const room::DeviceChange& change);
ffi_types::Candidate to_export(const room::Candidate& candidate);
ffi_types::Leaf to_export(const room::Leaf& leaf);
ffi_types::Envelope to_export(const room::Envelope& envelope);
ffi_types::Encrypted to_export(room::Encrypted encrypted);
ffi_types::CommitOutput to_export(room::CommitOutput output);
ffi_types::KeyMaterial to_export(const room::KeyMaterial& material);
ffi_types::LinkQr to_export(keys::LinkQr qr);
// The secret parts move into the record: the core's copy is released wiped, so no second copy of a
// private key or seed stays behind.
ffi_types::PersonalKey to_export(keys::PersonalKey key);
ffi_types::MembershipSecret to_export(keys::MembershipSecret membership);
ffi_types::KeyPair to_export(crypto::HpkeKeyPair pair);
ffi_types::NewRecoveryKey to_export(keys::NewRecoveryKey key);

template <class Out, class In>
std::vector<Out> to_export_all(std::vector<In> values) {
  std::vector<Out> out;
  out.reserve(values.size());
  for (auto& value : values) out.push_back(to_export(std::move(value)));
  return out;
}

}  // namespace corvane::session
