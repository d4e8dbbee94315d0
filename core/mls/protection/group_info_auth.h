#pragma once

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/group_info.h"
#include "mls/schedule/suite.h"

// The signature on a GroupInfo (RFC 9420 section 12.4.3): SignWithLabel(., "GroupInfoTBS",
// GroupInfoTBS) by the member at leaf `signer`.
namespace corvane::mls {

// Sets group_info.signature, signing with the signer's signing key. On failure the
// GroupInfo is left as it was.
Status sign_group_info(const SuiteProvider& suite, GroupInfo& group_info, const SigningKey& signer);

// Whether the signature verifies with the signer's public key (from its leaf in the ratchet tree).
[[nodiscard]] bool verify_group_info_signature(const SuiteProvider& suite, const GroupInfo& group_info,
                                               ByteView signer_public_key);

}  // namespace corvane::mls
