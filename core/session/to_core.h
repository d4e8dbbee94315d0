#pragma once

#include <span>
#include <vector>

#include "account/account_error.h"
#include "ffi_types/core_records.h"
#include "ffi_types/values.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/suite.h"
#include "keys/membership_key.h"
#include "keys/org_recovery_grant.h"
#include "keys/personal_key.h"
#include "room/commit_records.h"
#include "room/device.h"
#include "room/envelope.h"
#include "room/room.h"
#include "session/to_export.h"

// The exported records as the core's own types, on their way into the core. The exported records
// are plain field lists; the core's types carry invariants, so the few conversions that can fail
// check them here and fail before any work is done.
namespace corvane::session {

// A host's error as the account client sees it: Http, Refused and Storage keep their case; State
// and Crypto become State with the reason.
account::AccountError from_native(const ffi_types::NativeError& error);

// Fails with "a device seed is 32 bytes" unless the seed is exactly 32 bytes.
CoreResult<room::Device> to_core(const ffi_types::DeviceKeys& device);
groupbase::CertificateAuthority to_core(const ffi_types::Authority& authority);
groupbase::Suite to_core(ffi_types::RoomSuite suite) noexcept;
room::CommitRequest to_core(const ffi_types::CommitRequest& request);
room::Committer to_core(const ffi_types::Committer& committer);
// Lists keep their order: where a user or version is listed twice, the room keeps the later entry.
std::vector<room::Member> to_core(std::span<const ffi_types::Member> members);
std::vector<room::MembershipPair> to_core(std::span<const ffi_types::MembershipPair> pairs);
std::vector<room::Envelope> to_core(std::span<const ffi_types::Envelope> envelopes);
std::vector<room::NumberedKey> to_core(std::span<const ffi_types::NumberedKey> keys);

// Fails with "a membership signing seed is 32 bytes" unless the sign_seed is exactly 32 bytes;
// version and keys are taken over as they are (the key functions check their lengths where they
// use them).
CoreResult<keys::MembershipSecret> to_core(const ffi_types::MembershipSecret& membership);
keys::PersonalKey to_core(const ffi_types::PersonalKey& key);
keys::MembershipContext to_core(const ffi_types::MembershipContext& context);
keys::GrantContext to_core(const ffi_types::GrantContext& context);

}  // namespace corvane::session
