/*
 * Resolves and checks parts of an incoming commit around the application of its proposals. The
 * resolved list, with each proposal's sender and origin, is the input for applying the proposals
 * and for the check on an external joiner's Remove. The path leaf is checked last, against the
 * provisional tree and context that result from applying them. The functions change nothing they
 * are given.
 */
#include "mls/publicgroup/commit_checks.h"

#include <string>
#include <variant>

#include "mls/keypackages/leaf_node_validation.h"

namespace corvane::mls {

Result<std::vector<CommittedProposal>> resolve_proposals(const Commit& commit, const Sender& committer,
                                                         const ProposalStore& pending) {
  std::vector<CommittedProposal> resolved;
  resolved.reserve(commit.proposals.size());
  for (const ProposalOrRef& item : commit.proposals) {
    if (const auto* proposal = std::get_if<Proposal>(&item.value)) {
      resolved.push_back(CommittedProposal{*proposal, committer, false});
      continue;
    }
    // One unknown reference fails the whole commit; the list is never returned with a gap.
    const PendingProposal* stored = pending.find(std::get<ProposalRef>(item.value));
    if (stored == nullptr) return fail("commit references a proposal that was not received in this epoch");
    // The sender is the one stored with the proposal, who may differ from the committer.
    resolved.push_back(CommittedProposal{stored->proposal, stored->sender, true});
  }
  return resolved;
}

Status check_joiner_removes_itself(const PublicGroup& group, const Sender& committer,
                                   const std::vector<CommittedProposal>& proposals, const Commit& commit,
                                   const ProposalListRules& rules) {
  // Commits from other senders, and those without a path and so without a joiner's leaf to
  // compare, pass unchecked.
  if (committer.sender_type() != SenderType::NewMemberCommit || !commit.path) return {};
  const Credential& joiner = commit.path->leaf_node.credential;
  for (const CommittedProposal& item : proposals) {
    const auto* remove = std::get_if<Remove>(&item.proposal.value);
    if (remove == nullptr) continue;
    const LeafNode* removed = group.tree().leaf_node(remove->removed);
    // A blank leaf counts as a different client. A same_client rule, if set, replaces the
    // comparison of credentials.
    const bool same = removed != nullptr && (rules.same_client ? rules.same_client(removed->credential, joiner)
                                                               : removed->credential == joiner);
    if (!same)
      return fail(ErrorCode::ExternalRemovesOtherClient,
                  "an external commit may remove only the joiner's own earlier leaf");
  }
  return {};
}

Status check_path_leaf(const SuiteProvider& suite, const ProvisionalState& state, LeafIndex committer,
                       const LeafNode& leaf) {
  LeafNodeRules rules;
  rules.source = LeafNodeSource::Commit;
  rules.group_id = state.context.group_id;
  rules.leaf_index = committer;
  rules.group_extensions = state.context.extensions;
  if (auto valid = validate_leaf_node(suite, leaf, rules); !valid) {
    return fail_within("committer's path leaf is not valid: ", valid.error());
  }
  if (auto supported = check_extensions_supported(leaf, state.context.extensions); !supported) return supported;
  for (const LeafIndex member : state.tree.members()) {
    // The committer's own leaf is skipped because a member may keep its signature key: leaf 2 can
    // bring its old key again, but not the key of leaf 5.
    if (member == committer) continue;
    if (state.tree.leaf_node(member)->signature_key == leaf.signature_key) {
      return fail("committer's path leaf has the signature key of leaf " + std::to_string(member.value));
    }
  }
  return {};
}

}  // namespace corvane::mls
