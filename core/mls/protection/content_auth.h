#pragma once

#include <functional>
#include <utility>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/schedule/suite.h"
#include "mls/types.h"

// The signature on framed content (RFC 9420 section 6.1), made with SignWithLabel(.,
// "FramedContentTBS", FramedContentTBS), and the rules on who may send what in which wire format.
// Public and private message protection are built on these (public_message_protection.h,
// private_message_protection.h).
namespace corvane::mls {

// The signature public key of a content's sender as the group knows it: a member's leaf, an entry
// of the group's external_senders extension, or the leaf node that the content itself brings (a
// new member's commit path or Add). Fails for a sender the group does not know; the content is
// then refused.
using SignatureKeyLookup = std::function<Result<Bytes>(const FramedContent& content)>;

// Content whose sender's signature has been checked, and whose sender and wire format obey the
// rules below. Only verify_content makes one, so code that acts on a message can demand it.
class VerifiedContent {
 public:
  [[nodiscard]] const AuthenticatedContent& authenticated() const noexcept { return value_; }
  [[nodiscard]] const FramedContent& content() const noexcept { return value_.content; }
  [[nodiscard]] WireFormat wire_format() const noexcept { return value_.wire_format; }
  [[nodiscard]] AuthenticatedContent take() && { return std::move(value_); }

 private:
  explicit VerifiedContent(AuthenticatedContent value) : value_(std::move(value)) {}
  friend Result<VerifiedContent> verify_content(const SuiteProvider& suite, AuthenticatedContent content,
                                                ByteView signature_public_key, const GroupContext* context);

  AuthenticatedContent value_;
};

// Which content a sender may send, and how (sections 6, 6.3.2 and 12.1.8):
//   member               anything; application data only in a private message
//   external             Add, Remove, PreSharedKey, ReInit or GroupContextExtensions proposals
//   new_member_proposal  an Add proposal
//   new_member_commit    a commit
// Only members send private messages.
Status check_sender_rules(WireFormat wire_format, const FramedContent& content);

// Signs `content` as its sender with its signing key. `context` is the group's current
// GroupContext; it may be null only for external and new member proposal senders, and when given
// must be of the content's group and epoch. A commit comes back without its confirmation tag,
// which the committer sets once the new epoch's keys are known.
Result<AuthenticatedContent> sign_content(const SuiteProvider& suite, WireFormat wire_format, FramedContent content,
                                          const SigningKey& signer, const GroupContext* context);

// Checks `content`'s sender rules and its signature with the sender's public key; `context` as for
// sign_content. Fails with "content signature is invalid" when the signature does not verify.
Result<VerifiedContent> verify_content(const SuiteProvider& suite, AuthenticatedContent content,
                                       ByteView signature_public_key, const GroupContext* context);

// Fails unless `context` is the GroupContext of the content's group and epoch.
Status check_content_epoch(const FramedContent& content, const GroupContext& context);

}  // namespace corvane::mls
