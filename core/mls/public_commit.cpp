// PublicGroup::apply_public_commit: a commit processed with the public state alone.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/commit_checks.h"
#include "mls/content_auth.h"
#include "mls/proposal_apply.h"
#include "mls/public_group.h"
#include "mls/transcript.h"
#include "mls/tree_hash.h"
#include "mls/treekem.h"

namespace corvane::mls {
namespace {

// The leaf an external joiner's path starts from: the leftmost blank leaf once the proposals are
// applied, as for an Add. It is claimed with an empty placeholder (growing the tree if need be),
// which the path's merge replaces with the joiner's leaf.
Result<LeafIndex> joiner_leaf(PublicTree& tree) { return tree.add_leaf(LeafNode{}); }

}  // namespace

// Works on a provisional state and writes the members only after the last step that can return an
// error, so a refused commit leaves the group and its pending proposals as they were. The message
// is taken by value and consumed.
Status PublicGroup::apply_public_commit(PublicMessage message, const ProposalListRules& rules) {
  // Guards the std::get<Commit> further down, which would throw for other content.
  if (!std::holds_alternative<Commit>(message.content.content.value)) return fail(ErrorCode::kNotCommit, "message is not a commit");
  if (auto current = check_content_epoch(message.content, context_); !current) return current;
  if (!message.auth.confirmation_tag || message.auth.confirmation_tag->size() != suite_.kdf().hash_size()) {
    return fail("commit's confirmation tag is missing or has the wrong length");
  }
  // Has to run before the content is moved into verify_content; from there on it is read through
  // `verified`.
  auto signature_key = sender_signature_key(message.content);
  if (!signature_key) return std::unexpected(signature_key.error());
  auto verified = verify_content(
      suite_, AuthenticatedContent{WireFormat::kPublicMessage, std::move(message.content), std::move(message.auth)},
      *signature_key, &context_);
  if (!verified) return std::unexpected(verified.error());
  const FramedContent& content = verified->content();
  const Commit* commit = &std::get<Commit>(content.content.value);

  auto proposals = resolve_proposals(*commit, content.sender, pending_);
  if (!proposals) return std::unexpected(proposals.error());
  auto state = apply_proposals(*this, content.sender, *proposals, rules);
  if (!state) return std::unexpected(state.error());
  // A commit with just an Add passes without a path, while an empty one or one with a Remove does
  // not.
  if (state->path_required && !commit->path) return fail("commit lacks the path its proposals require");
  // Given the group as it stands before the commit, because the removed leaf is already gone from
  // state->tree.
  if (auto own = check_joiner_removes_itself(*this, content.sender, *proposals, *commit, rules); !own) return own;

  Bytes new_tree_hash;
  if (commit->path) {
    // A member keeps its own leaf index; any other committer that got this far is an external
    // joiner and claims a leaf in the provisional tree.
    Result<LeafIndex> sender = std::holds_alternative<MemberSender>(content.sender.value)
                                   ? Result<LeafIndex>(std::get<MemberSender>(content.sender.value).leaf_index)
                                   : joiner_leaf(state->tree);
    if (!sender) return std::unexpected(sender.error());
    if (auto leaf = check_path_leaf(suite_, *state, *sender, commit->path->leaf_node); !leaf) return leaf;
    auto merged = merge_update_path(state->tree, suite_, *sender, *commit->path, context_.group_id);
    if (!merged) return std::unexpected(merged.error());
    state->tree = std::move(merged->tree);
    new_tree_hash = std::move(merged->tree_hash);
  } else {
    auto hash = tree_hash(state->tree, suite_.kdf());
    if (!hash) return std::unexpected(hash.error());
    new_tree_hash = std::move(*hash);
  }

  // Chains this commit onto the interim hash of the current epoch, which is replaced only at the
  // end.
  auto transcript = next_transcript_hashes(suite_.kdf(), interim_transcript_hash_, verified->authenticated());
  if (!transcript) return std::unexpected(transcript.error());
  // Yields the external senders of the new epoch. It can fail and reads state->context, so it
  // comes before that is moved and before any member changes.
  auto senders = check_context_extensions(state->context.extensions);
  if (!senders) return std::unexpected(senders.error());

  GroupContext next = std::move(state->context);
  next.epoch = Epoch(context_.epoch.value + 1);
  next.tree_hash = std::move(new_tree_hash);
  next.confirmed_transcript_hash = std::move(transcript->confirmed);
  context_ = std::move(next);
  tree_ = std::move(state->tree);
  interim_transcript_hash_ = std::move(transcript->interim);
  external_senders_ = std::move(*senders);
  // Pending proposals belong to the epoch just left, so a later commit can no longer refer to
  // them.
  pending_.clear();
  return {};
}

}  // namespace corvane::mls
