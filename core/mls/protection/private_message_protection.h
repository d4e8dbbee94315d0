#pragma once

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/messages/private_message.h"
#include "mls/protection/content_auth.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/suite.h"

// Messages encrypted for the group's members (RFC 9420 section 6.3). The content is encrypted with
// a key and nonce of the sender's ratchet in the epoch's secret tree (handshake ratchet for
// proposals and commits, application ratchet for application data), the nonce's first four bytes
// XORed with a random reuse guard. The sender's leaf index, the generation and the guard travel as
// SenderData, encrypted with a key and nonce derived from sender_data_secret and the first Nh
// bytes of the content's ciphertext.
namespace corvane::mls {

// Encrypts content that sign_content signed for the private message wire format, with the next
// key of the sender's ratchet in `tree` and no padding. A commit must carry its confirmation tag.
// WARNING: the ratchet key is used up as soon as it is taken, even when a later step fails, so
// that no key ever encrypts twice.
Result<PrivateMessage> protect_private_message(const SuiteProvider& suite, AuthenticatedContent content,
                                               SecretTree& tree, ByteView sender_data_secret);

// Opens a PrivateMessage of the epoch that `context` describes: decrypts the sender data, then the
// content with the key of the generation it names, then checks the signature with the key that
// `signature_key` finds for that member (which must fail for a blank leaf). Any padding of zero
// bytes is accepted. The ratchet key is taken out of `tree` only once every check has passed; a
// failure leaves the tree unchanged.
Result<VerifiedContent> unprotect_private_message(const SuiteProvider& suite, const PrivateMessage& message,
                                                  SecretTree& tree, ByteView sender_data_secret,
                                                  const GroupContext& context, const SignatureKeyLookup& signature_key);

}  // namespace corvane::mls
