#pragma once

#include <span>
#include <vector>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite_kdf.h"
#include "mls/tree/parent_hash.h"
#include "mls/tree/public_tree.h"
#include "mls/tree/tree_hash.h"
#include "mls/types.h"

// The pieces of an UpdatePath that its sender and its receivers compute alike (treekem.h).
namespace corvane::mls {

// The encryption key of a non-blank node; empty for a blank one.
[[nodiscard]] ByteView node_encryption_key(const PublicTree& tree, NodeIndex node);

// Who receives the path secret of one step: the resolution of its copath child without the
// leaves of the commit's new members.
[[nodiscard]] std::vector<NodeIndex> path_secret_recipients(const PublicTree& tree, NodeIndex copath_child,
                                                            std::span<const LeafIndex> new_members);

// The parent hashes of a path whose steps get `keys`. `hashes` are the tree hashes of any tree
// that differs from the merged one only on the sender's direct path: the copath children's
// subtrees are the same in both, and a freshly set node has no unmerged leaves to leave out.
Result<PathParentHashes> update_path_parent_hashes(const SuiteKdf& kdf, const TreeHashes& hashes,
                                                   std::span<const PathStep> steps, std::span<const Bytes> keys);

// The path's parent nodes as they go into the tree: each step's key and parent hash.
[[nodiscard]] std::vector<ParentNode> path_parent_nodes(std::span<const Bytes> keys, const PathParentHashes& hashes);

}  // namespace corvane::mls
