// Group::process and Group::merge: other members' proposals and commits of the current epoch,
// staged first and swapped in only when the caller merges them.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/hpke_setup.h"
#include "crypto/secret_bytes.h"
#include "mls/commit_checks.h"
#include "mls/content_auth.h"
#include "mls/crypto_failure.h"
#include "mls/fields.h"
#include "mls/group.h"
#include "mls/group_epoch.h"
#include "mls/key_package_validation.h"
#include "mls/leaf_node_validation.h"
#include "mls/private_message_protection.h"
#include "mls/proposal_apply.h"
#include "mls/public_message_protection.h"
#include "mls/transcript.h"
#include "mls/tree_hash.h"
#include "mls/treekem.h"

namespace corvane::mls {
namespace {

// The exporter label of RFC 9420 section 8.3 that turns an ExternalInit into the init_secret.
constexpr std::string_view kExternalInitLabel = "MLS 1.0 external init secret";

// This client never proposes an Update of its own leaf (it would need the new leaf's private key
// kept aside), so a commit that carries one cannot be followed.
Status check_no_update_of(LeafIndex own, const std::vector<CommittedProposal>& proposals) {
  for (const CommittedProposal& item : proposals) {
    const auto* member = std::get_if<MemberSender>(&item.sender.value);
    if (std::holds_alternative<Update>(item.proposal.value) && member != nullptr && member->leaf_index == own) {
      return fail("commit carries an Update of this member's leaf, which this member never proposed");
    }
  }
  return {};
}

// RFC 9420 section 8.3: the joiner encapsulated to the epoch's external public key; the shared
// HPKE context's exporter gives the init_secret in place of the epoch's own.
Result<SecretBytes> external_init_secret(const SuiteProvider& suite, ByteView external_secret,
                                         const ExternalInit& init) {
  auto pair = external_key_pair(suite, external_secret);
  if (!pair) return std::unexpected(pair.error());
  auto recipient = crypto::hpke::setup_base_recipient(suite.hpke(), init.kem_output, pair->private_key.view(), {});
  if (!recipient) return crypto_failure("ExternalInit did not decapsulate", recipient.error());
  auto secret = recipient->export_secret(crypto::as_bytes(kExternalInitLabel), suite.kdf().hash_size());
  if (!secret) return crypto_failure("ExternalInit export failed", secret.error());
  return std::move(*secret);
}

// A copy of a handshake PublicMessage, for unprotect_public_message to consume. Application data
// (whose plaintext is not copyable, and which a PublicMessage must not carry) is refused.
Result<PublicMessage> copy_handshake(const PublicMessage& message) {
  ContentBody body;
  if (const auto* proposal = std::get_if<Proposal>(&message.content.content.value)) {
    body.value = *proposal;
  } else if (const auto* commit = std::get_if<Commit>(&message.content.content.value)) {
    body.value = *commit;
  } else {
    return fail("application messages are not handshake messages");
  }
  const FramedContent& content = message.content;
  return PublicMessage{
      FramedContent{content.group_id, content.epoch, content.sender, content.authenticated_data, std::move(body)},
      message.auth, message.membership_tag};
}

// Opens a handshake message of the group's current epoch: its membership tag or encryption, its
// sender and signature. Only a PrivateMessage that passes every check spends its ratchet key.
Result<VerifiedContent> open_handshake(const PublicGroup& group, EpochState& epoch, const MlsMessage& message) {
  const SignatureKeyLookup signature_key = [&group](const FramedContent& content) {
    return group.sender_signature_key(content);
  };
  if (const auto* public_message = std::get_if<PublicMessage>(&message.body)) {
    auto copy = copy_handshake(*public_message);
    if (!copy) return std::unexpected(copy.error());
    return unprotect_public_message(group.suite(), std::move(*copy), group.context(),
                                    epoch.secrets.membership_key.view(), signature_key);
  }
  if (const auto* private_message = std::get_if<PrivateMessage>(&message.body)) {
    // Refused before decryption, so that no ratchet key is spent on it.
    if (private_message->content_type == ContentType::kApplication) {
      return fail("application messages are not handshake messages");
    }
    return unprotect_private_message(group.suite(), *private_message, epoch.secret_tree,
                                     epoch.secrets.sender_data_secret.view(), group.context(), signature_key);
  }
  return fail("message is neither a PublicMessage nor a PrivateMessage");
}

// An Add is checked when it arrives, as a commit would check it: one that could never be
// committed is refused rather than kept, where it would make this member's own commits fail.
Status check_proposed_add(const PublicGroup& group, const Proposal& proposal, const ProposalListRules& rules) {
  const auto* add = std::get_if<Add>(&proposal.value);
  if (add == nullptr) return {};
  if (add->key_package.cipher_suite != group.context().cipher_suite) {
    return fail("a proposed key package is of another cipher suite");
  }
  const KeyPackageRules package_rules{rules.now, rules.max_lifetime, group.context().extensions};
  if (auto valid = validate_key_package(group.suite(), KeyPackageIn(add->key_package), package_rules); !valid) {
    return fail_within("a proposed key package is not valid: ", valid.error());
  }
  return check_extensions_supported(add->key_package.leaf_node, group.context().extensions);
}

// psk_secret over a commit's PSKs, in its order (RFC 9420 section 8.4). A resumption PSK of the
// current epoch is the group's own; any other, external or a resumption PSK of an earlier epoch
// (which the group does not keep, but its caller may have), comes from the caller's lookup.
Result<SecretBytes> commit_psk_secret(const SuiteProvider& suite, std::span<const PreSharedKeyId> psks,
                                      const PskLookup& lookup, const GroupContext& current,
                                      ByteView current_resumption_psk) {
  std::vector<Bytes> ids;
  std::vector<SecretBytes> values;
  ids.reserve(psks.size());
  values.reserve(psks.size());
  for (const PreSharedKeyId& id : psks) {
    auto encoded = encode_bytes(id);
    if (!encoded) return std::unexpected(encoded.error());
    const auto* resumption = std::get_if<ResumptionPskId>(&id.id);
    if (resumption != nullptr && resumption->psk_group_id == current.group_id && resumption->psk_epoch == current.epoch) {
      values.emplace_back(current_resumption_psk);
    } else {
      if (!lookup) return fail(ErrorKind::kHost, "commit names a pre-shared key that this client does not hold");
      auto value = lookup(id);
      if (!value) return fail(ErrorKind::kHost, "commit names a pre-shared key that this client does not hold: " + value.error().message());
      values.push_back(std::move(*value));
    }
    ids.push_back(std::move(*encoded));
  }
  std::vector<PskInput> inputs;
  inputs.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) inputs.push_back(PskInput{ids[i], values[i].view()});
  return psk_secret(suite.kdf(), inputs);
}

// What processing a commit yields, for Group (the only one that may make a StagedCommit) to wrap.
struct CommitOutcome {
  Sender sender;
  LeafIndex committer_leaf;
  std::vector<CommittedProposal> proposals;
  std::optional<LeafNode> path_leaf;
  std::vector<LeafIndex> added;
  PublicGroup next_public;
  std::optional<PrivateTree> next_private;
  std::optional<EpochState> next_epoch;
};

// A commit of the current epoch as a member processes it (RFC 9420 section 12.4.2), on copies:
// the group's state is only read.
class CommitProcessor {
 public:
  CommitProcessor(const PublicGroup& group, const PrivateTree& own, const EpochState& epoch,
                  const ProcessRules& rules)
      : group_(group), own_(own), epoch_(epoch), rules_(rules) {}

  Result<CommitOutcome> run(const VerifiedContent& verified) {
    const FramedContent& content = verified.content();
    const Commit& commit = std::get<Commit>(content.content.value);
    const std::optional<Bytes>& tag = verified.authenticated().auth.confirmation_tag;
    if (!tag || tag->size() != suite().kdf().hash_size()) {
      return fail("commit's confirmation tag is missing or has the wrong length");
    }
    if (group_.epoch().value == std::numeric_limits<uint64_t>::max()) return fail("the group's epoch is exhausted");
    const auto* member = std::get_if<MemberSender>(&content.sender.value);
    if (member != nullptr && member->leaf_index == own_.leaf()) {
      return fail(ErrorKind::kMisuse, "a commit of this member's own is merged with merge_pending_commit, not processed");
    }

    auto proposals = resolve_proposals(commit, content.sender, group_.pending_proposals());
    if (!proposals) return std::unexpected(proposals.error());
    auto state = apply_proposals(group_, content.sender, *proposals, rules_.proposal_rules);
    if (!state) return std::unexpected(state.error());
    if (state->path_required && !commit.path) return fail("commit lacks the path its proposals require");
    if (auto own = check_joiner_removes_itself(group_, content.sender, *proposals, commit, rules_.proposal_rules);
        !own) {
      return std::unexpected(own.error());
    }
    if (auto update = check_no_update_of(own_.leaf(), *proposals); !update) return std::unexpected(update.error());

    // Decided before an external joiner is placed: it may take this member's removed leaf.
    const bool removed = state->tree.leaf_node(own_.leaf()) == nullptr;
    // An external joiner takes the leftmost free leaf once the proposals are applied, as an Add
    // would; the placeholder is replaced by its path's leaf.
    LeafIndex committer = member != nullptr ? member->leaf_index : LeafIndex(0);
    if (member == nullptr) {
      auto joined = state->tree.add_leaf(LeafNode{});
      if (!joined) return std::unexpected(joined.error());
      committer = *joined;
    }
    if (commit.path) {
      if (auto leaf = check_path_leaf(suite(), *state, committer, commit.path->leaf_node); !leaf) {
        return std::unexpected(leaf.error());
      }
    }

    GroupContext provisional = state->context;
    provisional.epoch = Epoch(group_.epoch().value + 1);
    std::optional<LeafNode> path_leaf;
    if (commit.path) path_leaf = commit.path->leaf_node;

    if (removed) {
      return removed_outcome(verified, committer, std::move(*proposals), std::move(path_leaf), std::move(*state),
                             std::move(provisional));
    }
    return member_outcome(verified, committer, std::move(*proposals), std::move(path_leaf), std::move(*state),
                          std::move(provisional));
  }

 private:
  [[nodiscard]] const SuiteProvider& suite() const noexcept { return group_.suite(); }

  // This member stays: it decrypts the path, computes the new epoch and checks the confirmation tag.
  Result<CommitOutcome> member_outcome(const VerifiedContent& verified, LeafIndex committer,
                                       std::vector<CommittedProposal> proposals, std::optional<LeafNode> path_leaf,
                                       ProvisionalState state, GroupContext provisional) {
    const FramedContent& content = verified.content();
    const Commit& commit = std::get<Commit>(content.content.value);

    std::optional<PublicTree> tree;
    std::optional<PrivateTree> next_private;
    Bytes new_tree_hash;
    SecretBytes commit_secret;
    if (commit.path) {
      auto applied = apply_update_path(state.tree, own_, suite(), committer, *commit.path, provisional, state.added);
      if (!applied) return std::unexpected(applied.error());
      tree.emplace(std::move(applied->tree));
      next_private.emplace(std::move(applied->private_tree));
      new_tree_hash = std::move(applied->tree_hash);
      commit_secret = std::move(applied->commit_secret);
    } else {
      auto hash = tree_hash(state.tree, suite().kdf());
      if (!hash) return std::unexpected(hash.error());
      new_tree_hash = std::move(*hash);
      tree.emplace(std::move(state.tree));
      next_private.emplace(own_.clone());
      commit_secret = suite().kdf().zero_secret();
    }
    provisional.tree_hash = new_tree_hash;

    auto init_secret = state.external_init
                           ? external_init_secret(suite(), epoch_.secrets.external_secret.view(), *state.external_init)
                           : Result<SecretBytes>(epoch_.secrets.init_secret.clone());
    if (!init_secret) return std::unexpected(init_secret.error());
    auto psk = commit_psk_secret(suite(), state.psks, rules_.external_psks, group_.context(),
                                 epoch_.secrets.resumption_psk.view());
    if (!psk) return std::unexpected(psk.error());

    auto transition = next_epoch_transition(suite(), group_, std::move(provisional), std::move(new_tree_hash),
                                            verified.authenticated(), init_secret->view(), commit_secret.view(),
                                            psk->view());
    if (!transition) return std::unexpected(transition.error());
    const Bytes& tag = *verified.authenticated().auth.confirmation_tag;
    if (!crypto::constant_time_equal(transition->confirmation_tag, tag)) {
      return fail("commit's confirmation tag is wrong");
    }

    auto next_public = group_.next_epoch(std::move(transition->context), std::move(*tree),
                                         std::move(transition->interim_transcript_hash));
    if (!next_public) return std::unexpected(next_public.error());
    auto next_epoch = make_epoch_state(suite().kdf(), std::move(transition->keys.secrets),
                                       next_public->tree().leaf_count());
    if (!next_epoch) return std::unexpected(next_epoch.error());
    return CommitOutcome{content.sender,         committer,
                         std::move(proposals),   std::move(path_leaf),
                         std::move(state.added), std::move(*next_public),
                         std::move(next_private), std::move(*next_epoch)};
  }

  // This member is removed: the path holds nothing for it, so the new epoch's secrets (and with
  // them the confirmation tag) are out of its reach. It can still follow the public state.
  Result<CommitOutcome> removed_outcome(const VerifiedContent& verified, LeafIndex committer,
                                        std::vector<CommittedProposal> proposals, std::optional<LeafNode> path_leaf,
                                        ProvisionalState state, GroupContext provisional) {
    const FramedContent& content = verified.content();
    const Commit& commit = std::get<Commit>(content.content.value);
    std::optional<PublicTree> tree;
    Bytes new_tree_hash;
    if (commit.path) {
      auto merged = merge_update_path(state.tree, suite(), committer, *commit.path, group_.group_id());
      if (!merged) return std::unexpected(merged.error());
      tree.emplace(std::move(merged->tree));
      new_tree_hash = std::move(merged->tree_hash);
    } else {
      auto hash = tree_hash(state.tree, suite().kdf());
      if (!hash) return std::unexpected(hash.error());
      new_tree_hash = std::move(*hash);
      tree.emplace(std::move(state.tree));
    }
    auto transcript =
        next_transcript_hashes(suite().kdf(), group_.interim_transcript_hash(), verified.authenticated());
    if (!transcript) return std::unexpected(transcript.error());
    provisional.tree_hash = std::move(new_tree_hash);
    provisional.confirmed_transcript_hash = std::move(transcript->confirmed);
    auto next_public = group_.next_epoch(std::move(provisional), std::move(*tree), std::move(transcript->interim));
    if (!next_public) return std::unexpected(next_public.error());
    return CommitOutcome{content.sender,         committer,
                         std::move(proposals),   std::move(path_leaf),
                         std::move(state.added), std::move(*next_public),
                         std::nullopt,           std::nullopt};
  }

  const PublicGroup& group_;
  const PrivateTree& own_;
  const EpochState& epoch_;
  const ProcessRules& rules_;
};

}  // namespace

Result<ProcessedMessage> Group::process(const MlsMessage& message, const ProcessRules& rules) {
  auto verified = open_handshake(public_, epoch_, message);
  if (!verified) return std::unexpected(verified.error());
  const VerifiedContent& content = *verified;

  if (const auto* proposal = std::get_if<Proposal>(&content.content().content.value)) {
    if (auto add = check_proposed_add(public_, *proposal, rules.proposal_rules); !add) {
      return std::unexpected(add.error());
    }
    auto ref = public_.store_proposal(content);
    if (!ref) return std::unexpected(ref.error());
    return ProcessedMessage(std::in_place_type<ProcessedProposal>,
                            ProcessedProposal{std::move(*ref), *proposal, content.content().sender});
  }
  if (!std::holds_alternative<Commit>(content.content().content.value)) {
    return fail("application messages are not handshake messages");
  }
  CommitProcessor processor(public_, private_, epoch_, rules);
  auto outcome = processor.run(content);
  if (!outcome) return std::unexpected(outcome.error());
  return ProcessedMessage(
      std::in_place_type<StagedCommit>,
      StagedCommit(std::move(outcome->sender), outcome->committer_leaf, std::move(outcome->proposals),
                   std::move(outcome->path_leaf), std::move(outcome->added), std::move(outcome->next_public),
                   std::move(outcome->next_private), std::move(outcome->next_epoch)));
}

Status Group::merge(StagedCommit staged) {
  if (staged.removes_self()) return fail(ErrorCode::kMemberRemoved, "this member was removed");
  if (staged.next_public_.group_id() != group_id() || staged.epoch().value != epoch().value + 1) {
    return fail(ErrorKind::kMisuse, "the staged commit is not for this group's next epoch");
  }
  staged.next_private_->prune(staged.next_public_.tree());
  public_ = std::move(staged.next_public_);
  private_ = std::move(*staged.next_private_);
  epoch_ = std::move(*staged.next_epoch_);
  pending_commit_.reset();
  return {};
}

}  // namespace corvane::mls
