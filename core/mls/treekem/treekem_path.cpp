/*
 * Works out the parts of an update path from the public tree: the key of a node, the nodes that a
 * step's path secret goes to, and the parent hash and new parent node of each step. The functions
 * keep no state. The result of update_path_parent_hashes goes into path_parent_nodes together with
 * the same keys in the same order, because the two lists are joined by index.
 */
#include "mls/treekem/treekem_path.h"

#include <algorithm>

#include "mls/tree/tree_math.h"

namespace corvane::mls {

ByteView node_encryption_key(const PublicTree& tree, NodeIndex node) {
  if (const ParentNode* parent = tree.parent_node(node)) return parent->encryption_key;
  if (auto leaf = leaf_of(node))
    if (const LeafNode* present = tree.leaf_node(*leaf)) return present->encryption_key;
  return {};
}

std::vector<NodeIndex> path_secret_recipients(const PublicTree& tree, NodeIndex copath_child,
                                              std::span<const LeafIndex> new_members) {
  std::vector<NodeIndex> recipients = tree.resolution(copath_child);
  // A node for which leaf_of gives nothing stays, whatever new_members holds.
  std::erase_if(recipients, [new_members](NodeIndex node) {
    auto leaf = leaf_of(node);
    return leaf && std::find(new_members.begin(), new_members.end(), *leaf) != new_members.end();
  });
  return recipients;
}

Result<PathParentHashes> update_path_parent_hashes(const SuiteKdf& kdf, const TreeHashes& hashes,
                                                   std::span<const PathStep> steps, std::span<const Bytes> keys) {
  std::vector<Bytes> sibling_hashes;
  sibling_hashes.reserve(steps.size());
  for (const PathStep& step : steps) sibling_hashes.push_back(crypto::to_bytes(hashes.at(step.copath_child)));
  return path_parent_hashes(kdf, keys, sibling_hashes);
}

std::vector<ParentNode> path_parent_nodes(std::span<const Bytes> keys, const PathParentHashes& hashes) {
  std::vector<ParentNode> parents;
  parents.reserve(keys.size());
  // Stops at the shorter list: 3 keys with 2 hashes give 2 nodes.
  for (size_t i = 0; i < keys.size() && i < hashes.nodes.size(); ++i)
    parents.push_back(ParentNode{keys[i], hashes.nodes[i], {}});
  return parents;
}

}  // namespace corvane::mls
