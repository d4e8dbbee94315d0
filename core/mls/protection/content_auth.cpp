/*
 * Decides which sender may send which content in which wire format, and signs or verifies content
 * under those rules. Signing and verifying run the same sequence: sender rules first, then group
 * and epoch if a context is given, then the to-be-signed bytes, then the signature operation. Both
 * sides must build those bytes from the same wire format, content and context, or a genuine
 * signature will not verify. The outcome of verification is a VerifiedContent, which later code
 * takes as proof that the checks ran.
 */
#include "mls/protection/content_auth.h"

#include <string>
#include <variant>

#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"

namespace corvane::mls {
namespace {

constexpr std::string_view kFramedContentTbsLabel = "FramedContentTBS";

// An allow list: a proposal type added to the enum later is refused for external senders until it
// is listed here. Update, for example, falls to the default and yields false.
bool external_may_propose(ProposalType type) {
  switch (type) {
    case ProposalType::Add:
    case ProposalType::Remove:
    case ProposalType::PreSharedKey:
    case ProposalType::ReInit:
    case ProposalType::GroupContextExtensions: return true;
    default: return false;
  }
}

// Null when the content is application data or a commit, so callers must test the pointer before
// asking for a proposal type.
const Proposal* proposal_of(const FramedContent& content) { return std::get_if<Proposal>(&content.content.value); }

// A null context skips the comparison and counts as success; the caller is responsible for passing
// null only where that is allowed.
Status check_context(const FramedContent& content, const GroupContext* context) {
  if (context == nullptr) return {};
  return check_content_epoch(content, *context);
}

}  // namespace

Status check_content_epoch(const FramedContent& content, const GroupContext& context) {
  // The group is compared before the epoch, because epoch numbers of two different groups say
  // nothing about each other.
  if (content.group_id != context.group_id) return fail(ErrorCode::WrongGroup, "message is for another group");
  if (content.epoch != context.epoch) {
    return fail(ErrorCode::WrongEpoch, "message is for epoch " + std::to_string(content.epoch.value) +
                                           ", not the current epoch " + std::to_string(context.epoch.value));
  }
  return {};
}

Status check_sender_rules(WireFormat wire_format, const FramedContent& content) {
  if (wire_format != WireFormat::PublicMessage && wire_format != WireFormat::PrivateMessage)
    return fail("wire format " + std::to_string(static_cast<unsigned>(wire_format)) + " does not carry content");
  const ContentType type = content.content_type();
  if (type == ContentType::Application && wire_format != WireFormat::PrivateMessage)
    return fail("application data must be sent in a private message");
  const SenderType sender = content.sender.sender_type();
  // After this test every non-member sender below is known to use a public message, so the switch
  // need only look at the content. An external sender's commit, for instance, passes here but has
  // no proposal and is refused in its case.
  if (sender != SenderType::Member && wire_format == WireFormat::PrivateMessage)
    return fail("only members send private messages");
  const Proposal* proposal = proposal_of(content);
  switch (sender) {
    case SenderType::Member: return {};
    case SenderType::External:
      if (proposal == nullptr || !external_may_propose(proposal->proposal_type()))
        return fail(
            "an external sender may only send Add, Remove, PreSharedKey, ReInit or "
            "GroupContextExtensions proposals");
      return {};
    case SenderType::NewMemberProposal:
      if (proposal == nullptr || proposal->proposal_type() != ProposalType::Add)
        return fail("a new member may only propose to add itself");
      return {};
    case SenderType::NewMemberCommit:
      if (type != ContentType::Commit) return fail("a new member commit sender may only send a commit");
      return {};
    default: return fail("unknown sender type");
  }
}

Result<AuthenticatedContent> sign_content(const SuiteProvider& suite, WireFormat wire_format, FramedContent content,
                                          const SigningKey& signer, const GroupContext* context) {
  if (auto ok = check_sender_rules(wire_format, content); !ok) return std::unexpected(ok.error());
  if (auto ok = check_context(content, context); !ok) return std::unexpected(ok.error());
  auto tbs = framed_content_tbs(wire_format, content, context);
  if (!tbs) return std::unexpected(tbs.error());
  auto signature = suite.sign_with_label(signer, kFramedContentTbsLabel, tbs->view());
  if (!signature) return std::unexpected(signature.error());
  AuthenticatedContent out;
  out.wire_format = wire_format;
  // Moved only now, since the to-be-signed bytes had to be built from the content while it was
  // still intact.
  out.content = std::move(content);
  out.auth.signature = std::move(*signature);
  return out;
}

Result<VerifiedContent> verify_content(const SuiteProvider& suite, AuthenticatedContent content,
                                       ByteView signature_public_key, const GroupContext* context) {
  if (auto ok = check_sender_rules(content.wire_format, content.content); !ok) return std::unexpected(ok.error());
  if (auto ok = check_context(content.content, context); !ok) return std::unexpected(ok.error());
  auto tbs = framed_content_tbs(content.wire_format, content.content, context);
  if (!tbs) return std::unexpected(tbs.error());
  if (!suite.verify_with_label(signature_public_key, kFramedContentTbsLabel, tbs->view(), content.auth.signature))
    return fail("content signature is invalid");
  return VerifiedContent(std::move(content));
}

}  // namespace corvane::mls
