#pragma once

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/types.h"

// What a member checks of a ratchet tree it did not build before it trusts it: the tree a joiner
// gets with a Welcome or for an external commit (RFC 9420 section 12.4.3.1).
namespace corvane::mls {

// VerifyWithLabel(signature_key, "LeafNodeTBS", LeafNodeTBS, signature) with the leaf's own
// signature key; the TBS binds `group_id` and `leaf_index` for update and commit leaves.
Status verify_leaf_node_signature(const SuiteProvider& suite, const LeafNode& leaf, ByteView group_id,
                                  LeafIndex leaf_index);

// Every member's leaf signature, each at its own index. Fails naming the first leaf that fails.
Status verify_leaf_signatures(const PublicTree& tree, const SuiteProvider& suite, ByteView group_id);

// The whole check, failing on the first problem found, in this order:
//   - the tree hash is `tree_hash` (the GroupInfo's);
//   - every unmerged leaf is a member, listed once and in increasing order, and is unmerged at
//     every non-blank parent between it and the parent that lists it;
//   - no encryption key appears in two nodes, no signature key in two leaves;
//   - every member supports every credential type in use;
//   - every member's leaf signature verifies;
//   - every non-blank parent node is parent-hash valid (section 7.9.2).
// The checks of each leaf on its own (capabilities, lifetime, the group's required capabilities)
// are leaf_node_validation.h's; the caller runs them on every member's leaf as well.
Status validate_tree(const PublicTree& tree, const SuiteProvider& suite, ByteView group_id, ByteView tree_hash);

// The tree of a ratchet_tree extension, accepted only when it passes validate_tree().
Result<PublicTree> import_tree(const RatchetTreeNodes& nodes, const SuiteProvider& suite, ByteView group_id,
                               ByteView tree_hash);

}  // namespace corvane::mls
