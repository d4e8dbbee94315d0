#pragma once

#include <cstdint>
#include <string>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "keys/error.h"
#include "keys/membership_key.h"

// The organisation recovery private key granted to an administrator, sealed (HPKE, see
// hpke_seal.h) to the administrator's membership key:
//   info "corvane-chat org recovery grant v1", aad frame(product, org, org version, admin)
// The plaintext is the private key itself, without a frame.
namespace corvane::keys {

struct GrantContext {
  std::string product;
  std::string org;
  uint64_t org_version = 0;  // the version of the organisation recovery key
  std::string admin;         // the administrator's user id
};

Result<crypto::Bytes> grant_org_recovery(crypto::ByteView admin_public_key, const GrantContext& context,
                                         crypto::ByteView org_private_key);

// The organisation recovery private key, opened with the administrator's membership key (its
// public key's length chooses the suite).
Result<crypto::SecretBytes> open_org_recovery_grant(const MembershipSecret& admin, const GrantContext& context,
                                                    crypto::ByteView sealed);

}  // namespace corvane::keys
