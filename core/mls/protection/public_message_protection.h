#pragma once

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/protection/content_auth.h"
#include "mls/schedule/suite.h"

// Handshake messages sent signed but unencrypted (RFC 9420 section 6.2), so that the service can
// read them. A member's message also carries a membership tag that only the group's members can
// make:
//   membership_tag = MAC(membership_key, AuthenticatedContentTBM)
// Messages of external and new member senders carry none.
namespace corvane::mls {

// Wraps content that sign_content signed for the public message wire format. `context` is the
// group's current GroupContext (null only for external and new member proposal senders);
// `membership_key` is the epoch's, and is used only for a member's content. Fails for application
// data, content signed for another wire format, or a commit without its confirmation tag.
Result<PublicMessage> protect_public_message(const SuiteProvider& suite, AuthenticatedContent content,
                                             const GroupContext* context, ByteView membership_key);

// Opens a PublicMessage of the epoch that `context` describes: checks the group and epoch, the
// sender rules, a member's membership tag with `membership_key`, and the signature with the key
// that `signature_key` finds for the sender. Fails, naming the first check that failed.
Result<VerifiedContent> unprotect_public_message(const SuiteProvider& suite, PublicMessage message,
                                                 const GroupContext& context, ByteView membership_key,
                                                 const SignatureKeyLookup& signature_key);

}  // namespace corvane::mls
