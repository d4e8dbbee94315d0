/*
 * Seals a membership key's stored form to a recipient's public key and opens it again, for two
 * kinds of recipient that differ in info string and associated data. The lock functions take the
 * version in the associated data from the key itself, the open functions from their caller, so the
 * two must agree before anything decrypts. Both open functions end in one shared step that decodes
 * the plaintext and compares the version inside it.
 */
#include "keys/membership_lock.h"

#include "keys/frame.h"
#include "keys/hpke_seal.h"

namespace corvane::keys {
namespace {

// Sealing and opening must use the same one of these two; changing either text makes existing
// locks unopenable.
constexpr std::string_view kToPersonalKey = "corvane-chat membership key v1";
constexpr std::string_view kToOrgKey = "corvane-chat membership key org v1";

// Takes the result of hpke_open whole, so a failed decryption passes through with its own error.
Result<MembershipSecret> decode_expected(const Result<crypto::SecretBytes>& plaintext, uint64_t version) {
  if (!plaintext) return std::unexpected(plaintext.error());
  auto membership = decode_membership(plaintext->view());
  if (!membership) return std::unexpected(membership.error());
  // Decryption proves only that the associated data matched. With 3 named there and 2 inside the
  // plaintext, it would succeed, and the caller would take up version 2 as 3.
  if (membership->version != version) return std::unexpected(Error::mismatch("membership key version mismatch"));
  return membership;
}

}  // namespace

Result<crypto::Bytes> lock_membership(crypto::ByteView personal_public_key, const MembershipContext& context,
                                      const MembershipSecret& membership) {
  const crypto::Bytes aad = frame({context.product, context.org, context.user, membership.version});
  return hpke_seal(personal_public_key, kToPersonalKey, aad, encode_membership(membership).view());
}

Result<MembershipSecret> open_membership(const PersonalKey& key, const MembershipContext& context, uint64_t version,
                                         crypto::ByteView locked) {
  const crypto::Bytes aad = frame({context.product, context.org, context.user, version});
  return decode_expected(hpke_open(key.private_key.view(), key.public_key, kToPersonalKey, aad, locked), version);
}

Result<crypto::Bytes> lock_membership_to_org(crypto::ByteView org_public_key, uint64_t org_version,
                                             const MembershipContext& context, const MembershipSecret& membership) {
  // The two versions are both plain numbers, so swapping them still compiles, but 2 then 7 and 7
  // then 2 are different associated data.
  const crypto::Bytes aad = frame({context.product, context.org, context.user, membership.version, org_version});
  return hpke_seal(org_public_key, kToOrgKey, aad, encode_membership(membership).view());
}

Result<MembershipSecret> open_membership_with_org(crypto::ByteView org_private_key, crypto::ByteView org_public_key,
                                                  uint64_t org_version, const MembershipContext& context,
                                                  uint64_t version, crypto::ByteView locked) {
  const crypto::Bytes aad = frame({context.product, context.org, context.user, version, org_version});
  return decode_expected(hpke_open(org_private_key, org_public_key, kToOrgKey, aad, locked), version);
}

}  // namespace corvane::keys
