#pragma once

#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/messages/extensions.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/messages/group_info.h"
#include "mls/publicgroup/public_group.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/types.h"

// What a member signs in its own name: the check that its signing key is its leaf's, content
// framed and signed for the current epoch, and the GroupInfo of an epoch.
namespace corvane::mls {

// Fails unless `signer` gives the signature key of `own`'s leaf in `group`.
Status check_own_signature_key(const PublicGroup& group, LeafIndex own, const SigningKey& signer);

// `body` framed as the member at `own` sends it in `group`'s current epoch, signed for a
// PublicMessage. A commit comes back without its confirmation tag.
Result<AuthenticatedContent> sign_own_content(const PublicGroup& group, LeafIndex own, ContentBody body,
                                              const SigningKey& signer);

// A GroupInfo's extensions: `external_pub` (external_pub_extension of the epoch's external_secret),
// then the ratchet_tree extension of `tree` when one is given.
Result<std::vector<Extension>> group_info_extensions(const Extension& external_pub, const PublicTree* tree);

// The GroupInfo of the epoch `context` describes, with the extensions above, signed by the member
// at leaf `signer` with `signing_key`.
Result<GroupInfo> signed_group_info(const SuiteProvider& suite, GroupContext context, Bytes confirmation_tag,
                                    LeafIndex signer, const Extension& external_pub, const PublicTree* tree,
                                    const SigningKey& signing_key);

}  // namespace corvane::mls
