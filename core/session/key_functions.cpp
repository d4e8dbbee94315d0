/*
 * Converts exported records to core key types, calls into keys:: and converts the answer back.
 * Fallible calls that yield a key record return through exported(), most others through
 * core_result(), so either way a failure reaches the caller as an unexpected value.
 * MembershipSecret is the one record here whose to_core() can itself fail, so functions taking one
 * test that conversion before any key function runs. Sessions, versions and contexts are not
 * remembered, so the caller passes them again when opening what it sealed or locked.
 */
#include "session/key_functions.h"

#include "keys/link_seal.h"
#include "keys/link_texts.h"
#include "keys/membership_lock.h"
#include "keys/org_recovery_grant.h"
#include "keys/personal_key.h"
#include "keys/recovery_key.h"
#include "keys/recovery_lock.h"

// The stateless functions over the account's keys: linking, personal keys, the recovery key,
// membership keys and organisation recovery grants.
namespace corvane::session {
namespace {

// The key of a core result as the exported record.
template <class Key, class E>
auto exported(std::expected<Key, E> result) -> CoreResult<decltype(to_export(std::move(*result)))> {
  // Must precede the dereference below: reading the value of an expected that holds an error is
  // undefined behaviour.
  if (!result) return std::unexpected(core_error(result.error()));
  // The same expression as in the return type, so the to_export overload chosen for the key also
  // fixes the record: keys::PersonalKey comes out as ffi_types::PersonalKey.
  return to_export(std::move(*result));
}

}  // namespace

// The keys:: qualifier is needed: an unqualified call would find this function itself and recurse
// without end.
crypto::Bytes link_key_hash(crypto::ByteView link_public_key) { return keys::link_key_hash(link_public_key); }

std::string link_qr(std::string_view session, crypto::ByteView link_public_key) {
  return keys::link_qr_v2(session, link_public_key);
}

std::optional<ffi_types::LinkQr> parse_link_qr(std::string_view text) {
  auto qr = keys::parse_link_qr(text);
  if (!qr) return std::nullopt;
  return to_export(std::move(*qr));
}

CoreResult<crypto::Bytes> seal_for_link(crypto::ByteView link_public_key, std::string_view session,
                                        const ffi_types::PersonalKey& key) {
  return core_result(keys::seal_for_link(link_public_key, session, to_core(key)));
}

// The public half is passed in, not derived here, so the caller keeps both halves of the link pair
// until the sealed key arrives.
CoreResult<ffi_types::PersonalKey> open_link(crypto::ByteView link_private_key, crypto::ByteView link_public_key,
                                             std::string_view session, crypto::ByteView sealed) {
  return exported(keys::open_link(link_private_key, link_public_key, session, sealed));
}

// Callers cannot turn the post-quantum option off; it is fixed here as in new_membership_key. The
// version passes through unchanged, so numbering successive keys is the caller's job.
CoreResult<ffi_types::PersonalKey> new_personal_key(std::uint64_t version) {
  return exported(keys::new_personal_key(version, /*post_quantum=*/true));
}

crypto::SecretBytes encode_personal_key(const ffi_types::PersonalKey& key) {
  return keys::encode_personal_key(to_core(key));
}

CoreResult<ffi_types::PersonalKey> decode_personal_key(crypto::ByteView bytes) {
  return exported(keys::decode_personal_key(bytes));
}

ffi_types::NewRecoveryKey new_recovery_key() { return to_export(keys::new_recovery_key()); }

// Yields the bytes that lock_with_recovery and open_with_recovery take as `recovery`, so a typed
// text goes through here first.
std::optional<crypto::SecretBytes> parse_recovery_key(std::string_view text) { return keys::parse_recovery_key(text); }

CoreResult<crypto::Bytes> lock_with_recovery(crypto::ByteView recovery, std::string_view person,
                                             const ffi_types::PersonalKey& key) {
  return core_result(keys::lock_with_recovery(recovery, person, to_core(key)));
}

// Locking takes no separate version but opening does, so person and version have to be kept beside
// the locked bytes.
CoreResult<ffi_types::PersonalKey> open_with_recovery(crypto::ByteView recovery, std::string_view person,
                                                      std::uint64_t version, crypto::ByteView locked) {
  return exported(keys::open_with_recovery(recovery, person, version, locked));
}

CoreResult<ffi_types::MembershipSecret> new_membership_key(std::uint64_t version) {
  return exported(keys::new_membership_key(version, /*post_quantum=*/true));
}

CoreResult<crypto::SecretBytes> encode_membership(const ffi_types::MembershipSecret& m) {
  auto membership = to_core(m);
  // Already in the exported error form, so it is passed on without core_error().
  if (!membership) return std::unexpected(membership.error());
  // Only the conversion above can fail: a 31-byte sign_seed has already returned its error, and a
  // 32-byte one is encoded.
  return keys::encode_membership(*membership);
}

CoreResult<ffi_types::MembershipSecret> decode_membership(crypto::ByteView bytes) {
  return exported(keys::decode_membership(bytes));
}

CoreResult<crypto::Bytes> membership_signing_key(const ffi_types::MembershipSecret& m) {
  auto membership = to_core(m);
  if (!membership) return std::unexpected(membership.error());
  return core_result(keys::membership_signing_key(*membership));
}

CoreResult<crypto::Bytes> lock_membership(crypto::ByteView personal_public_key,
                                          const ffi_types::MembershipContext& context,
                                          const ffi_types::MembershipSecret& m) {
  auto membership = to_core(m);
  if (!membership) return std::unexpected(membership.error());
  return core_result(keys::lock_membership(personal_public_key, to_core(context), *membership));
}

CoreResult<ffi_types::MembershipSecret> open_membership(const ffi_types::PersonalKey& key,
                                                        const ffi_types::MembershipContext& context,
                                                        std::uint64_t version, crypto::ByteView locked) {
  return exported(keys::open_membership(to_core(key), to_core(context), version, locked));
}

CoreResult<crypto::Bytes> lock_membership_to_org(crypto::ByteView org_public_key, std::uint64_t org_version,
                                                 const ffi_types::MembershipContext& context,
                                                 const ffi_types::MembershipSecret& m) {
  auto membership = to_core(m);
  if (!membership) return std::unexpected(membership.error());
  return core_result(keys::lock_membership_to_org(org_public_key, org_version, to_core(context), *membership));
}

// Both versions are plain integers, so the compiler will not notice a swap. For membership key 2
// locked under organisation key 5, org_version is 5 and version is 2.
CoreResult<ffi_types::MembershipSecret> open_membership_with_org(crypto::ByteView org_private_key,
                                                                 crypto::ByteView org_public_key,
                                                                 std::uint64_t org_version,
                                                                 const ffi_types::MembershipContext& context,
                                                                 std::uint64_t version, crypto::ByteView locked) {
  return exported(
      keys::open_membership_with_org(org_private_key, org_public_key, org_version, to_core(context), version, locked));
}

// The organisation's private key is the content being sealed here, not the key that seals it.
CoreResult<crypto::Bytes> grant_org_recovery(crypto::ByteView admin_public_key, const ffi_types::GrantContext& context,
                                             crypto::ByteView org_private_key) {
  return core_result(keys::grant_org_recovery(admin_public_key, to_core(context), org_private_key));
}

// Gives back the organisation's private key, hence SecretBytes, in the form
// open_membership_with_org takes as org_private_key.
CoreResult<crypto::SecretBytes> open_org_recovery_grant(const ffi_types::MembershipSecret& m,
                                                        const ffi_types::GrantContext& context,
                                                        crypto::ByteView sealed) {
  auto membership = to_core(m);
  if (!membership) return std::unexpected(membership.error());
  return core_result(keys::open_org_recovery_grant(*membership, to_core(context), sealed));
}

}  // namespace corvane::session
