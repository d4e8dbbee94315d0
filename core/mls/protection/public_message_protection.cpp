/*
 * Wraps signed content as a readable public message and opens such messages again. For a member's
 * content both directions build the same membership input, which covers the signed bytes and the
 * authentication data, and make or check a MAC over it with the epoch's membership key. Other
 * senders skip that step and rely on the signature alone. Content therefore has to be signed, and
 * a commit given its confirmation tag, before it is protected.
 */
#include "mls/protection/public_message_protection.h"

#include <utility>

namespace corvane::mls {
namespace {

bool from_member(const FramedContent& content) { return content.sender.sender_type() == SenderType::Member; }

// AuthenticatedContentTBM: what the membership tag covers.
Result<Bytes> membership_input(const FramedContent& content, const FramedContentAuthData& auth,
                               const GroupContext& context) {
  // The wire format is fixed rather than passed in, matching the format both callers insist on or
  // assign.
  auto tbs = framed_content_tbs(WireFormat::PublicMessage, content, &context);
  if (!tbs) return std::unexpected(tbs.error());
  return authenticated_content_tbm(tbs->view(), auth, content.content_type());
}

}  // namespace

Result<PublicMessage> protect_public_message(const SuiteProvider& suite, AuthenticatedContent content,
                                             const GroupContext* context, ByteView membership_key) {
  if (content.wire_format != WireFormat::PublicMessage) {
    return fail(ErrorKind::Misuse, "content was signed for another wire format than a public message");
  }
  if (auto ok = check_sender_rules(content.wire_format, content.content); !ok) return std::unexpected(ok.error());
  // The tag is part of the authentication data that the membership MAC covers, so it cannot be
  // added to a member's commit after this function.
  if (content.content.content_type() == ContentType::Commit &&
      (!content.auth.confirmation_tag || content.auth.confirmation_tag->empty()))
    return fail("commit has no confirmation tag");

  PublicMessage message;
  if (from_member(content.content)) {
    // The membership input dereferences the context, so a member's content cannot go on without
    // one.
    if (context == nullptr) return fail(ErrorKind::Misuse, "the group context is needed to protect a member's message");
    if (auto ok = check_content_epoch(content.content, *context); !ok) return std::unexpected(ok.error());
    auto input = membership_input(content.content, content.auth, *context);
    if (!input) return std::unexpected(input.error());
    auto tag = suite.kdf().mac(membership_key, *input);
    if (!tag) return std::unexpected(tag.error());
    message.membership_tag = std::move(*tag);
  }
  // The moves come last because the membership input above reads both parts.
  message.content = std::move(content.content);
  message.auth = std::move(content.auth);
  return message;
}

Result<VerifiedContent> unprotect_public_message(const SuiteProvider& suite, PublicMessage message,
                                                 const GroupContext& context, ByteView membership_key,
                                                 const SignatureKeyLookup& signature_key) {
  // Comes first so that a message of another group or epoch is reported as such, and not as a bad
  // membership tag made with another epoch's key.
  if (auto ok = check_content_epoch(message.content, context); !ok) return std::unexpected(ok.error());
  if (auto ok = check_sender_rules(WireFormat::PublicMessage, message.content); !ok) return std::unexpected(ok.error());
  if (from_member(message.content)) {
    auto input = membership_input(message.content, message.auth, context);
    if (!input) return std::unexpected(input.error());
    // A missing tag and a wrong one give the same error, and both stop the message before the key
    // lookup and the signature check.
    if (!message.membership_tag || !suite.kdf().verify_mac(membership_key, *input, *message.membership_tag))
      return fail("membership tag is invalid");
  }
  auto key = signature_key(message.content);
  if (!key) return std::unexpected(key.error());
  AuthenticatedContent content;
  content.wire_format = WireFormat::PublicMessage;
  content.content = std::move(message.content);
  content.auth = std::move(message.auth);
  // Repeats the sender rules and epoch check as part of verification; this is the only way to
  // obtain a VerifiedContent.
  return verify_content(suite, std::move(content), *key, &context);
}

}  // namespace corvane::mls
