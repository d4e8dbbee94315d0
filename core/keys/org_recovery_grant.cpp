/*
 * Seals an organisation's recovery private key to an administrator's public key and opens it with
 * that administrator's membership key pair, with one helper building the associated data for both
 * directions.
 */
#include "keys/org_recovery_grant.h"

#include "keys/frame.h"
#include "keys/hpke_seal.h"

namespace corvane::keys {
namespace {

constexpr std::string_view kGrant = "corvane-chat org recovery grant v1";

// Every field of the context is bound, so a grant made for org version 2 does not open as version
// 3, nor under another admin id.
crypto::Bytes grant_aad(const GrantContext& context) {
  return frame({context.product, context.org, context.org_version, context.admin});
}

}  // namespace

Result<crypto::Bytes> grant_org_recovery(crypto::ByteView admin_public_key, const GrantContext& context,
                                         crypto::ByteView org_private_key) {
  return hpke_seal(admin_public_key, kGrant, grant_aad(context), org_private_key);
}

Result<crypto::SecretBytes> open_org_recovery_grant(const MembershipSecret& admin, const GrantContext& context,
                                                    crypto::ByteView sealed) {
  return hpke_open(admin.private_key.view(), admin.public_key, kGrant, grant_aad(context), sealed);
}

}  // namespace corvane::keys
