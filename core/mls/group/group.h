#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/credential.h"
#include "mls/messages/extensions.h"
#include "mls/messages/group_info.h"
#include "mls/messages/key_package.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/messages/welcome.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/welcome_crypto.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/publicgroup/public_group.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/suite.h"
#include "mls/storage.h"
#include "mls/treekem/private_tree.h"
#include "mls/types.h"

// A member's group (RFC 9420 sections 8 to 12): the public state every member shares, this
// member's private keys in the tree, and the current epoch's secrets. The group moves from epoch
// to epoch through commits: its own (built, staged, then merged or cleared once the service has
// ruled on it) and other members' (processed into a StagedCommit, checked by the caller, then
// merged). Everything a group holds can be written to a Storage and read back.
//
// The signature key is not part of the group: operations that sign take the member's signing key
// (its 32-byte Ed25519 seed, or a SigningKey made from it once for many operations), which must
// belong to the signature key of its leaf.
namespace corvane::mls {

// Who this member is in the tree: what its leaf node carries besides keys.
struct MemberIdentity {
  Credential credential;
  Capabilities capabilities = default_capabilities();
  std::vector<Extension> leaf_extensions;
};

// One member as the tree lists it.
struct Member {
  LeafIndex leaf;
  Credential credential;
  Bytes signature_key;
  Bytes encryption_key;
  friend bool operator==(const Member&, const Member&) = default;
};

// The secrets of one epoch that a member keeps: those the epoch secret yields (the
// encryption_secret is spent once the secret tree is made from it, and left empty) and the secret
// tree that keys its PrivateMessages.
struct EpochState {
  EpochSecrets secrets;
  SecretTree secret_tree;
};

// What a member holds of an epoch besides the public state: its private keys in the tree and the
// epoch's secrets.
struct MemberEpoch {
  PrivateTree private_tree;
  EpochState epoch;
};

// A commit that has been built or processed but not yet merged: the group as it will be in the
// next epoch, and what the commit did, for the caller to check before merging.
class StagedCommit {
 public:
  // The committer: a member's leaf, or a new member (an external commit).
  [[nodiscard]] const Sender& sender() const noexcept { return sender_; }
  // The committer's leaf in the new epoch (for an external commit, the leaf it joined at).
  [[nodiscard]] LeafIndex committer_leaf() const noexcept { return committer_leaf_; }
  // Every proposal the commit covers, by value or by reference, in the commit's order.
  [[nodiscard]] const std::vector<CommittedProposal>& proposals() const noexcept { return proposals_; }
  // The committer's new leaf from the commit's UpdatePath, when it carries one.
  [[nodiscard]] const std::optional<LeafNode>& path_leaf() const noexcept { return path_leaf_; }
  // The leaves that Adds filled, in proposal order.
  [[nodiscard]] const std::vector<LeafIndex>& added_leaves() const noexcept { return added_; }
  // Whether this member's own leaf is removed: merging then ends its membership.
  [[nodiscard]] bool removes_self() const noexcept { return !next_member_.has_value(); }

  [[nodiscard]] Epoch epoch() const noexcept { return next_public_.epoch(); }
  [[nodiscard]] const PublicGroup& next_public() const noexcept { return next_public_; }
  // MLS-Exporter of the new epoch; fails when this member is removed by the commit.
  [[nodiscard]] Result<SecretBytes> export_secret(std::string_view label, ByteView context, size_t length) const;

 private:
  friend class Group;
  StagedCommit(Sender sender, LeafIndex committer_leaf, std::vector<CommittedProposal> proposals,
               std::optional<LeafNode> path_leaf, std::vector<LeafIndex> added, PublicGroup next_public,
               std::optional<MemberEpoch> next_member)
      : sender_(std::move(sender)),
        committer_leaf_(committer_leaf),
        proposals_(std::move(proposals)),
        path_leaf_(std::move(path_leaf)),
        added_(std::move(added)),
        next_public_(std::move(next_public)),
        next_member_(std::move(next_member)) {}

  Sender sender_;
  LeafIndex committer_leaf_;
  std::vector<CommittedProposal> proposals_;
  std::optional<LeafNode> path_leaf_;
  std::vector<LeafIndex> added_;
  PublicGroup next_public_;
  std::optional<MemberEpoch> next_member_;  // absent when this member is removed
};

// What this member's own commit gives to post.
struct CommitMessages {
  MlsMessage commit;                  // a PublicMessage
  std::optional<MlsMessage> welcome;  // for the added members, when there are any
  MlsMessage group_info;              // the new epoch's, signed by this member, without the tree
};

struct CommitRequest {
  // Validated by the caller (at the time of the commit); checked here only against the group.
  std::vector<ValidKeyPackage> adds;
  std::vector<LeafIndex> removes;  // members' leaves
  // The time and longest lifetime for the key packages of pending Add proposals, which are
  // validated again when committed: they may have waited past their lifetime.
  ProposalListRules rules;
  // Whether the Welcome carries the ratchet_tree extension; without it joiners get the tree from
  // elsewhere.
  bool ratchet_tree_in_welcome = false;
};

// A proposal of the current epoch after processing: verified and checked, but not kept. A caller
// that means a later commit to be able to carry it by reference keeps it with
// Group::store_proposal.
struct ProcessedProposal {
  Bytes ref;  // its ProposalRef
  Proposal proposal;
  Sender sender;

 private:
  friend class Group;
  ProcessedProposal(Bytes proposal_ref, Proposal body, Sender from, VerifiedContent verified)
      : ref(std::move(proposal_ref)),
        proposal(std::move(body)),
        sender(std::move(from)),
        verified_(std::move(verified)) {}

  VerifiedContent verified_;
};
// A handshake message of the current epoch after processing: a proposal, or a commit staged for
// the caller to check and merge.
using ProcessedMessage = std::variant<ProcessedProposal, StagedCommit>;

struct ProcessRules {
  ProposalListRules proposal_rules;
  // The values of external PSKs that commits may name; resumption PSKs of the current epoch are
  // the group's own. The group keeps no earlier epoch's resumption PSK: a commit naming one is
  // accepted only when this lookup gives it (a caller that kept it).
  PskLookup external_psks;
};

// Joining from a Welcome.
struct WelcomeJoin {
  // The group's ratchet tree when the Welcome does not carry it.
  std::optional<RatchetTreeNodes> ratchet_tree;
  PskLookup external_psks;
};

// Joining by external commit (RFC 9420 section 12.4.3.2).
struct ExternalJoinRequest {
  // The GroupInfo, with external_pub; its signature is checked against the tree.
  GroupInfo group_info;
  // The group's ratchet tree when the GroupInfo does not carry it.
  std::optional<RatchetTreeNodes> ratchet_tree;
  MemberIdentity identity;
  // Leaves of the group that are this device's own, left over from an earlier membership: the
  // commit removes them, so that the device never appears twice.
  std::vector<LeafIndex> own_stale_leaves;
  // Seconds since the Unix epoch, for the checks of the tree's leaves.
  uint64_t now = 0;
};

struct ExternalJoin;

class Group {
 public:
  // A new group at epoch 0 whose only member is this one at leaf 0, its leaf a key-package leaf
  // with `lifetime`. The context extensions must pass check_context_extensions.
  static Result<Group> create(const SuiteProvider& suite, Bytes group_id, const MemberIdentity& identity,
                              Lifetime lifetime, const SigningKey& signer, std::vector<Extension> context_extensions);

  // Joins from a Welcome made for one of the key packages held in `storage` (put_key_package):
  // opens its GroupSecrets, decrypts and verifies the GroupInfo, builds the tree from the Welcome's
  // ratchet_tree extension or `join.ratchet_tree`, and makes every check of RFC 9420 section
  // 12.4.3.1. On success the key package used is removed from `storage`; nothing else is written.
  // Fails, changing nothing, also when `storage` already holds a group of the Welcome's group id.
  static Result<Group> join_welcome(Storage& storage, const Welcome& welcome, const WelcomeJoin& join);

  // Builds an external commit and the group in its new epoch (no staging: the caller keeps the
  // group only if the commit is accepted).
  static Result<ExternalJoin> join_by_external_commit(const SuiteProvider& suite, const ExternalJoinRequest& request,
                                                      const SigningKey& signer);

  // The group stored under its id in `storage`; none when there is no such entry. Fails for an
  // entry that does not read.
  static Result<std::optional<Group>> load(const Storage& storage, ByteView group_id);
  // Writes the group's whole state (not a staged commit) under its id. The bytes are a function of
  // the state alone: saving, loading and saving again gives identical bytes.
  Status save(Storage& storage) const;
  // The storage key of a group's state.
  static Bytes storage_key(ByteView group_id);

  // Defined in group.cpp: moving a group moves its whole tree and epoch state, code that every
  // file which holds a group would otherwise generate again.
  Group(Group&&) noexcept;
  Group& operator=(Group&&) noexcept;
  ~Group();

  [[nodiscard]] const SuiteProvider& suite() const noexcept { return public_.suite(); }
  [[nodiscard]] CipherSuite cipher_suite() const noexcept { return public_.suite().suite(); }
  [[nodiscard]] const Bytes& group_id() const noexcept { return public_.group_id(); }
  [[nodiscard]] Epoch epoch() const noexcept { return public_.epoch(); }
  [[nodiscard]] const GroupContext& context() const noexcept { return public_.context(); }
  [[nodiscard]] const PublicGroup& public_group() const noexcept { return public_; }
  [[nodiscard]] LeafIndex own_leaf() const noexcept { return private_.leaf(); }
  // Non-blank leaves in leaf order.
  [[nodiscard]] std::vector<Member> members() const;
  [[nodiscard]] RatchetTreeNodes ratchet_tree() const { return public_.tree().to_nodes(); }
  [[nodiscard]] ByteView epoch_authenticator() const noexcept { return epoch_.secrets.epoch_authenticator.view(); }

  // MLS-Exporter of the current epoch.
  [[nodiscard]] Result<SecretBytes> export_secret(std::string_view label, ByteView context, size_t length) const;

  // This epoch's GroupInfo, signed by this member, with the external_pub extension (so that a
  // device can join by external commit) and, when asked, the ratchet_tree extension.
  [[nodiscard]] Result<GroupInfo> group_info(const SigningKey& signer, bool with_ratchet_tree) const;

  // Proposals by this member, sent as PublicMessages and kept in the pending proposals.
  // The key package must be of the group's suite and fit its context extensions.
  Result<MlsMessage> propose_add(const ValidKeyPackage& key_package, const SigningKey& signer);
  Result<MlsMessage> propose_remove(LeafIndex removed, const SigningKey& signer);
  // Drops a pending proposal; whether there was one under `ref`.
  bool remove_pending_proposal(ByteView ref);

  // Builds a commit with an UpdatePath that covers Adds of the request's key packages, Removes of
  // its leaves and every pending proposal, and stages it, replacing a commit staged before. The
  // group stays in its epoch until merge_pending_commit.
  Result<CommitMessages> commit(const CommitRequest& request, const SigningKey& signer);
  [[nodiscard]] const StagedCommit* pending_commit() const noexcept {
    return pending_commit_ ? &*pending_commit_ : nullptr;
  }
  // Moves to the staged commit's epoch. Fails when nothing is staged.
  Status merge_pending_commit();
  void clear_pending_commit() noexcept { pending_commit_.reset(); }

  // The epoch a PublicMessage or PrivateMessage belongs to; none for other messages.
  static std::optional<Epoch> message_epoch(const MlsMessage& message);

  // Processes a handshake message of the current epoch, sent as a PublicMessage or a
  // PrivateMessage: checks the sender, its membership tag or decryption, its signature; checks a
  // proposal (an Add as a commit would) and returns it; for a commit checks its proposals,
  // decrypts its path, computes the next epoch and checks the confirmation tag, and returns it
  // staged. The group does not change (but for the ratchet key a PrivateMessage used): a proposal
  // is kept only by store_proposal, a commit entered only by merge(). Fails for application
  // messages, another group or epoch, and any failed check.
  Result<ProcessedMessage> process(const MlsMessage& message, const ProcessRules& rules);
  // Keeps a processed proposal among the pending ones, for a later commit to carry by reference,
  // and returns its ref; the same proposal kept twice is kept once. Fails, keeping nothing, when
  // the group has left the proposal's epoch since it was processed.
  Result<Bytes> store_proposal(const ProcessedProposal& proposal);
  // Moves to a staged commit's epoch. A commit that removes this member leaves a group that can
  // no longer be used but for its id and epoch: merge fails with "this member was removed" and
  // leaves the group as it was.
  Status merge(StagedCommit staged);

 private:
  Group(PublicGroup public_group, PrivateTree private_tree, EpochState epoch)
      : public_(std::move(public_group)), private_(std::move(private_tree)), epoch_(std::move(epoch)) {}

  // Moves to `staged`'s epoch, behind both merges. Fails, taking nothing from `staged`, when it
  // removes this member or is not for this group's next epoch. Drops the pending commit, which
  // `staged` may be.
  Status adopt(StagedCommit& staged);

  PublicGroup public_;
  PrivateTree private_;
  EpochState epoch_;
  std::optional<StagedCommit> pending_commit_;  // this member's own, never stored
};

struct ExternalJoin {
  Group group;
  MlsMessage commit;  // a PublicMessage with the ExternalInit, the Removes and the path
};

}  // namespace corvane::mls
