#pragma once

#include <vector>

#include "mls/error.h"
#include "mls/messages/commit.h"
#include "mls/messages/framing.h"
#include "mls/messages/leaf_node.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/publicgroup/proposal_store.h"
#include "mls/publicgroup/public_group.h"
#include "mls/schedule/suite.h"
#include "mls/types.h"

// The checks of an incoming commit that a member and the service's non-member view make alike.
namespace corvane::mls {

// The commit's proposals with their senders: by value from the committer, by reference from the
// pending proposals of this epoch. Fails for a reference to a proposal that was not received.
Result<std::vector<CommittedProposal>> resolve_proposals(const Commit& commit, const Sender& committer,
                                                         const ProposalStore& pending);

// An external commit may remove only the joiner's own stale leaf: one whose credential names the
// same client as its new leaf's (equal credentials unless the rules say otherwise).
Status check_joiner_removes_itself(const PublicGroup& group, const Sender& committer,
                                   const std::vector<CommittedProposal>& proposals, const Commit& commit,
                                   const ProposalListRules& rules);

// The committer's new leaf from its path (RFC 9420 section 7.3, source commit): valid for the
// provisional context's extensions and with a signature key no other member holds.
// merge_update_path checks its signature, source, parent hash and the freshness of the encryption
// keys.
Status check_path_leaf(const SuiteProvider& suite, const ProvisionalState& state, LeafIndex committer,
                       const LeafNode& leaf);

}  // namespace corvane::mls
