#pragma once

#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/extensions.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/messages/group_info.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/protection/content_auth.h"
#include "mls/publicgroup/proposal_store.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/types.h"

// The public state of a group: everything a member knows that needs no epoch secret, and all the
// service's non-member view holds. The GroupContext (with the tree hash and confirmed transcript
// hash of the epoch), the public ratchet tree, the interim transcript hash, the external senders
// the group accepts proposals from, and the proposals of this epoch a commit may still reference.
namespace corvane::mls {

struct ProposalListRules;
struct PublicStagedCommit;

class PublicGroup {
 public:
  // A new group at epoch 0 whose only member is `creator` at leaf 0. The context extensions must
  // have distinct types, decode where this client reads them (external_senders,
  // required_capabilities), and be supported by the creator's leaf, which must meet the group's
  // required capabilities. The interim transcript hash stays empty until
  // set_initial_confirmation_tag().
  static Result<PublicGroup> create(const SuiteProvider& suite, Bytes group_id, LeafNode creator,
                                    std::vector<Extension> context_extensions);

  // The group as a GroupInfo and its ratchet tree describe it: the tree is accepted only when it
  // passes validate_tree() against the GroupInfo's tree hash and every member's leaf passes
  // validate_leaf_node() (no lifetime check: a member's key package leaf may have expired since it
  // joined), and the GroupInfo's signature verifies with its signer's leaf.
  static Result<PublicGroup> from_group_info(const GroupInfo& group_info, const RatchetTreeNodes& ratchet_tree);

  // The creator's last step: epoch 0's interim transcript hash from its confirmation tag (RFC 9420
  // section 8.2). Fails outside epoch 0, once set, or for a tag of the wrong length.
  Status set_initial_confirmation_tag(ByteView confirmation_tag);

  [[nodiscard]] const SuiteProvider& suite() const noexcept { return suite_; }
  [[nodiscard]] const GroupContext& context() const noexcept { return context_; }
  [[nodiscard]] const Bytes& group_id() const noexcept { return context_.group_id; }
  [[nodiscard]] Epoch epoch() const noexcept { return context_.epoch; }
  [[nodiscard]] const PublicTree& tree() const noexcept { return tree_; }
  [[nodiscard]] const Bytes& interim_transcript_hash() const noexcept { return interim_transcript_hash_; }
  [[nodiscard]] const std::vector<ExternalSender>& external_senders() const noexcept {
    return external_senders_.senders;
  }
  [[nodiscard]] const ProposalStore& pending_proposals() const noexcept { return pending_; }

  // The signature key the group knows for the sender of `content` (a SignatureKeyLookup): a
  // member's leaf, an external sender's entry, or for a new member the leaf its Add or its
  // commit's path brings. Fails for a blank or unknown leaf, an unknown external sender, or a new
  // member's content that brings no leaf.
  Result<Bytes> sender_signature_key(const FramedContent& content) const;

  // Keeps a verified proposal of this epoch for a later commit and returns its ProposalRef. Fails,
  // storing nothing, for content of another group or epoch, or of a sender the group does not know.
  Result<Bytes> store_proposal(const VerifiedContent& proposal);
  // Stages a commit of this epoch whose signature has been verified (a member's, or an external
  // joiner's own path leaf): the proposals by value and by reference to pending ones, the path's
  // public half, the new tree hash and context, the confirmed transcript hash from the commit and
  // the interim hash from its confirmation tag. This is the whole next-epoch step of the public
  // state; the service's view, a removed member and a member processing a commit all go through
  // it (public_commit.cpp). The group does not change; fails for content that is not a commit of
  // this epoch, a confirmation tag of the wrong length, an exhausted epoch counter, and any
  // failed check of the proposals or the path. Returns the staged commit (public_staged_commit.h).
  [[nodiscard]] Result<PublicStagedCommit> stage_commit(const VerifiedContent& commit,
                                                        const ProposalListRules& rules) const;
  // Verifies a commit of this epoch sent as a PublicMessage and moves the group to the next epoch,
  // without any epoch secret (the service's view): the sender's signature, then stage_commit.
  // Neither the membership tag nor the confirmation tag can be verified without the epoch's keys;
  // a member checks them before. On failure the group is unchanged.
  Status apply_public_commit(PublicMessage message, const ProposalListRules& rules);

  // Forgets the pending proposals, as a new epoch does.
  void clear_pending_proposals() noexcept { pending_.clear(); }
  // Drops one pending proposal; whether there was one under `ref`.
  bool remove_pending_proposal(ByteView ref) { return pending_.remove(ref); }

  // The group of the next epoch as a commit makes it: `context` complete (epoch, tree hash,
  // confirmed transcript hash), `tree` with the commit applied, the interim hash from the commit's
  // confirmation tag, and no pending proposals. Fails when the context's extensions do not pass
  // check_context_extensions or its suite or group differ from this group's.
  [[nodiscard]] Result<PublicGroup> next_epoch(GroupContext context, PublicTree tree, Bytes interim_hash) const;

  // The stored form (public_group_codec.cpp): the suite, the context, the tree, the interim
  // transcript hash and the pending proposals; the external senders follow from the context.
  // decode() checks what it can without a peer's help: a supported suite that is the context's,
  // a tree of the right shape whose hash is the context's, readable context extensions.
  void encode(Writer& writer) const;
  static Result<PublicGroup> decode(Reader& reader);

  // Equal when every part of the state is: a refused change must leave a group equal to before.
  friend bool operator==(const PublicGroup& a, const PublicGroup& b);

 private:
  PublicGroup(SuiteProvider suite, GroupContext context, PublicTree tree, Bytes interim_hash,
              ExternalSenders external_senders)
      : suite_(std::move(suite)),
        context_(std::move(context)),
        tree_(std::move(tree)),
        interim_transcript_hash_(std::move(interim_hash)),
        external_senders_(std::move(external_senders)) {}

  SuiteProvider suite_;
  GroupContext context_;
  PublicTree tree_;
  Bytes interim_transcript_hash_;
  ExternalSenders external_senders_;
  ProposalStore pending_;
};

// The checks of a group's context extensions against itself (RFC 9420 sections 11 and 12.1.7):
// distinct types, and external_senders and required_capabilities that decode. Returns the
// external senders (none when the extension is absent).
Result<ExternalSenders> check_context_extensions(const std::vector<Extension>& extensions);

// Whether a member's leaf supports every context extension's type that is not one of RFC 9420's
// own; fails naming the first it does not.
Status check_extensions_supported(const LeafNode& leaf, const std::vector<Extension>& extensions);

}  // namespace corvane::mls
