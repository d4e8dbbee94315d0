#pragma once

#include <cstdint>

#include "crypto/bytes.h"
#include "keys/error.h"
#include "keys/membership_key.h"
#include "keys/personal_key.h"

// A membership key locked (HPKE, see hpke_seal.h) so that another holder can take it up:
//   to the personal key:      info "corvane-chat membership key v1",
//                             aad frame(product, org, user, version)
//   to the org recovery key:  info "corvane-chat membership key org v1",
//                             aad frame(product, org, user, version, org version)
// The versions are number parts; the plaintext is the membership key's stored form.
namespace corvane::keys {

Result<crypto::Bytes> lock_membership(crypto::ByteView personal_public_key, const MembershipContext& context,
                                      const MembershipSecret& membership);

// Opens with the personal key (its public key's length chooses the suite). `version` is the version
// the caller expects: another version in the associated data fails to open ("decryption failed");
// a locked key that holds another version than its associated data named is
// "membership key version mismatch".
Result<MembershipSecret> open_membership(const PersonalKey& key, const MembershipContext& context, uint64_t version,
                                         crypto::ByteView locked);

Result<crypto::Bytes> lock_membership_to_org(crypto::ByteView org_public_key, uint64_t org_version,
                                             const MembershipContext& context, const MembershipSecret& membership);

Result<MembershipSecret> open_membership_with_org(crypto::ByteView org_private_key, crypto::ByteView org_public_key,
                                                  uint64_t org_version, const MembershipContext& context,
                                                  uint64_t version, crypto::ByteView locked);

}  // namespace corvane::keys
