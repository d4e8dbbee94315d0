#pragma once

#include <optional>
#include <vector>

#include "mls/messages/leaf_node.h"
#include "mls/messages/proposals.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/publicgroup/public_group.h"
#include "mls/types.h"

namespace corvane::mls {

// A commit of the current epoch staged on the public state (PublicGroup::stage_commit): what it
// did, and the group of the next epoch. A member adds the secrets of the new epoch to it; the
// service's non-member view and a removed member keep only `next`.
struct PublicStagedCommit {
  Sender sender;
  // The committer's leaf in the new epoch (for an external commit, the leaf it joined at).
  LeafIndex committer_leaf;
  // Every proposal the commit covers, by value or by reference, in the commit's order.
  std::vector<CommittedProposal> proposals;
  // The leaves that Adds filled, in proposal order.
  std::vector<LeafIndex> added;
  // What the key schedule of a member needs beyond the public state.
  std::vector<PreSharedKeyId> psks;
  std::optional<ExternalInit> external_init;
  // The group of the next epoch: the new context and tree, the interim transcript hash from the
  // commit's confirmation tag, and no pending proposals.
  PublicGroup next;
};

}  // namespace corvane::mls
