#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "mls/error.h"
#include "mls/messages/credential.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/messages/proposals.h"
#include "mls/publicgroup/public_group.h"
#include "mls/tree/public_tree.h"
#include "mls/types.h"

// The validation of the proposals a commit covers and their effect on the public state (RFC 9420
// sections 12.2 and 12.3), worked on a copy: the group is untouched until the caller applies the
// result.
namespace corvane::mls {

// A proposal as the commit covers it: by value (its sender is the committer) or by reference to
// a pending proposal (its sender is the proposal's own).
struct CommittedProposal {
  Proposal proposal;
  Sender sender;
  bool by_reference = false;
};

struct ProposalListRules {
  // Seconds since the Unix epoch: the lifetime of an added key package must include it.
  uint64_t now = 0;
  // The longest key package lifetime accepted, if any.
  std::optional<uint64_t> max_lifetime;
  // Whether two credentials name the same client: an external commit may remove only leaves of
  // its own joiner. Equal credentials when unset; an application whose credentials change over
  // time (a renewed certificate) compares the identity it cares about.
  std::function<bool(const Credential& removed, const Credential& joiner)> same_client;
};

// The provisional state after the proposals: the tree and context of the next epoch but for the
// commit's path, tree hash, transcript hash and epoch.
struct ProvisionalState {
  PublicTree tree;
  GroupContext context;
  // The leaves the Adds filled, in proposal order: they get the path secrets through a Welcome.
  std::vector<LeafIndex> added;
  std::vector<PreSharedKeyId> psks;
  std::optional<ReInit> reinit;
  std::optional<ExternalInit> external_init;
  // Whether the commit must carry an UpdatePath.
  bool path_required = false;
};

// Where the key packages of a commit's Adds by value stand. A committer building its own commit
// adds only key packages it validated (ValidKeyPackage): their own checks are not made again, only
// those against the group. Anyone else's Adds, and Adds by reference (which may have waited past
// their lifetime since they arrived), are validated in full against `rules`.
enum class AddsByValue { Unchecked, Validated };

// Validates the list for a commit by `committer` (a member, or a new member's external commit)
// and applies it in RFC order: GroupContextExtensions, Updates, Removes, Adds. Fails naming the
// first rule broken; the group never changes.
Result<ProvisionalState> apply_proposals(const PublicGroup& group, const Sender& committer,
                                         std::span<const CommittedProposal> proposals, const ProposalListRules& rules,
                                         AddsByValue adds_by_value = AddsByValue::Unchecked);

// What a valid key package must meet to join a group whose context has `extensions`: the group's
// required capabilities, and support for every context extension. Its suite is the caller's to
// compare. Fails naming what the leaf lacks.
Status check_key_package_fits(const KeyPackage& key_package, const std::vector<Extension>& extensions);

}  // namespace corvane::mls
