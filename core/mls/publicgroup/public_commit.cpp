// PublicGroup::stage_commit and apply_public_commit: the next epoch of the public state after a
// commit, which the service's view takes as it is and a member completes with the new secrets.
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "mls/protection/content_auth.h"
#include "mls/protection/transcript.h"
#include "mls/publicgroup/commit_checks.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/publicgroup/public_group.h"
#include "mls/publicgroup/public_staged_commit.h"
#include "mls/tree/tree_hash.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

// The committer's leaf in the new epoch. An external joiner takes the leftmost blank leaf once the
// proposals are applied, as an Add would: it is claimed with an empty placeholder (growing the tree
// if need be), which the path's merge replaces with the joiner's leaf.
Result<LeafIndex> committer_leaf(const Sender& sender, PublicTree& tree) {
  if (const auto* member = std::get_if<MemberSender>(&sender.value)) return member->leaf_index;
  return tree.add_leaf(LeafNode{});
}

// The tree once the commit's path (if any) is merged, and its hash. Without a path the proposals'
// tree is taken as it is.
Result<MergedPath> merge_path(const SuiteProvider& suite, ProvisionalState& state, LeafIndex committer,
                              const Commit& commit, ByteView group_id) {
  if (!commit.path) {
    auto hash = tree_hash(state.tree, suite.kdf());
    if (!hash) return std::unexpected(hash.error());
    return MergedPath{std::move(state.tree), std::move(*hash)};
  }
  if (auto leaf = check_path_leaf(suite, state, committer, commit.path->leaf_node); !leaf) {
    return std::unexpected(leaf.error());
  }
  return merge_update_path(state.tree, suite, committer, *commit.path, group_id);
}

}  // namespace

Result<PublicStagedCommit> PublicGroup::stage_commit(const VerifiedContent& verified,
                                                     const ProposalListRules& rules) const {
  const FramedContent& content = verified.content();
  const auto* commit = std::get_if<Commit>(&content.content.value);
  if (commit == nullptr) return fail(ErrorCode::NotCommit, "message is not a commit");
  if (auto current = check_content_epoch(content, context_); !current) return std::unexpected(current.error());
  const std::optional<Bytes>& tag = verified.authenticated().auth.confirmation_tag;
  if (!tag || tag->size() != suite_.kdf().hash_size()) {
    return fail("commit's confirmation tag is missing or has the wrong length");
  }
  if (context_.epoch.value == std::numeric_limits<uint64_t>::max()) return fail("the group's epoch is exhausted");

  auto proposals = resolve_proposals(*commit, content.sender, pending_);
  if (!proposals) return std::unexpected(proposals.error());
  auto state = apply_proposals(*this, content.sender, *proposals, rules);
  if (!state) return std::unexpected(state.error());
  if (state->path_required && !commit->path) return fail("commit lacks the path its proposals require");
  if (auto own = check_joiner_removes_itself(*this, content.sender, *proposals, *commit, rules); !own) {
    return std::unexpected(own.error());
  }

  auto committer = committer_leaf(content.sender, state->tree);
  if (!committer) return std::unexpected(committer.error());
  auto merged = merge_path(suite_, *state, *committer, *commit, context_.group_id);
  if (!merged) return std::unexpected(merged.error());
  auto transcript = next_transcript_hashes(suite_.kdf(), interim_transcript_hash_, verified.authenticated());
  if (!transcript) return std::unexpected(transcript.error());

  GroupContext context = std::move(state->context);
  context.epoch = Epoch(context_.epoch.value + 1);
  context.tree_hash = std::move(merged->tree_hash);
  context.confirmed_transcript_hash = std::move(transcript->confirmed);
  auto next = next_epoch(std::move(context), std::move(merged->tree), std::move(transcript->interim));
  if (!next) return std::unexpected(next.error());
  return PublicStagedCommit{content.sender,         *committer,
                            std::move(*proposals),  std::move(state->added),
                            std::move(state->psks), std::move(state->external_init),
                            std::move(*next)};
}

Status PublicGroup::apply_public_commit(PublicMessage message, const ProposalListRules& rules) {
  // Checked before the signature, so that a commit of another epoch is refused as such rather than
  // as a signature that does not verify under this epoch's context.
  if (!std::holds_alternative<Commit>(message.content.content.value)) {
    return fail(ErrorCode::NotCommit, "message is not a commit");
  }
  if (auto current = check_content_epoch(message.content, context_); !current) return current;
  auto signature_key = sender_signature_key(message.content);
  if (!signature_key) return std::unexpected(signature_key.error());
  auto verified = verify_content(
      suite_, AuthenticatedContent{WireFormat::PublicMessage, std::move(message.content), std::move(message.auth)},
      *signature_key, &context_);
  if (!verified) return std::unexpected(verified.error());
  auto staged = stage_commit(*verified, rules);
  if (!staged) return std::unexpected(staged.error());
  *this = std::move(staged->next);
  return {};
}

}  // namespace corvane::mls
