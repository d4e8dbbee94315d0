#include "mls/tree/parent_hash.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

// The parent_hash field of a node that can be the lower end of a chain link: a parent node, or a
// leaf that a commit set. Null for any other node.
const Bytes* parent_hash_field(const PublicTree& tree, NodeIndex node) {
  if (const ParentNode* parent = tree.parent_node(node)) return &parent->parent_hash;
  if (auto leaf_index = leaf_of(node)) {
    const LeafNode* leaf = tree.leaf_node(*leaf_index);
    if (leaf == nullptr) return nullptr;
    if (const auto* commit = std::get_if<CommitLeaf>(&leaf->source)) return &commit->parent_hash;
  }
  return nullptr;
}

// Whether a node in the resolution of `child` links to `parent` (section 7.9.2): the rest of the
// resolution is exactly the parent's unmerged leaves under `child`, and the node's parent_hash
// field is the parent hash of `parent` with copath child `sibling`. At most one node can: the one
// that is not an unmerged leaf.
Result<bool> links_below(const PublicTree& tree, const SuiteKdf& kdf, const TreeHashes& hashes,
                         const ParentNode& parent, NodeIndex child, NodeIndex sibling) {
  std::vector<NodeIndex> unmerged_below;
  for (const LeafIndex leaf : parent.unmerged_leaves)
    if (is_in_subtree(node_of(leaf), child)) unmerged_below.push_back(node_of(leaf));
  std::sort(unmerged_below.begin(), unmerged_below.end());
  std::vector<NodeIndex> resolution = tree.resolution(child);
  std::sort(resolution.begin(), resolution.end());

  // As multisets: resolution = unmerged_below + {linked node}.
  std::vector<NodeIndex> extra;
  std::set_difference(resolution.begin(), resolution.end(), unmerged_below.begin(), unmerged_below.end(),
                      std::back_inserter(extra));
  if (extra.size() != 1 || resolution.size() != unmerged_below.size() + 1) return false;
  const Bytes* field = parent_hash_field(tree, extra.front());
  if (field == nullptr) return false;

  auto sibling_hash = tree_hash_without(tree, kdf, hashes, sibling, parent.unmerged_leaves);
  if (!sibling_hash) return std::unexpected(sibling_hash.error());
  auto expected = parent_hash(kdf, parent.encryption_key, parent.parent_hash, *sibling_hash);
  if (!expected) return std::unexpected(expected.error());
  return *field == *expected;
}

}  // namespace

Result<Bytes> parent_hash(const SuiteKdf& kdf, ByteView encryption_key, ByteView parent_hash_field,
                          ByteView original_sibling_tree_hash) {
  Writer input;
  input.opaque(encryption_key);
  input.opaque(parent_hash_field);
  input.opaque(original_sibling_tree_hash);
  if (!input.ok()) return fail(ErrorKind::Internal, "parent hash input is too large");
  return kdf.hash(input.bytes());
}

Result<PathParentHashes> path_parent_hashes(const SuiteKdf& kdf, std::span<const Bytes> keys,
                                            std::span<const Bytes> sibling_hashes) {
  if (keys.size() != sibling_hashes.size())
    return fail(ErrorKind::Internal, "path keys and sibling hashes differ in number");
  PathParentHashes result;
  result.nodes.resize(keys.size());
  // Each node's field is the parent hash of the node above it, whose own field is already known.
  Bytes above;
  for (size_t i = keys.size(); i-- > 0;) {
    result.nodes[i] = above;
    auto hash = parent_hash(kdf, keys[i], result.nodes[i], sibling_hashes[i]);
    if (!hash) return std::unexpected(hash.error());
    above = std::move(*hash);
  }
  result.leaf = std::move(above);
  return result;
}

Status verify_parent_hashes(const PublicTree& tree, const SuiteKdf& kdf, const TreeHashes& hashes) {
  for (uint32_t index = 1; index < tree.node_count(); index += 2) {
    const NodeIndex node(index);
    const ParentNode* parent = tree.parent_node(node);
    if (parent == nullptr) continue;
    const NodeIndex l = *left(node);
    const NodeIndex r = *right(node);
    auto from_left = links_below(tree, kdf, hashes, *parent, l, r);
    if (!from_left) return std::unexpected(from_left.error());
    auto from_right = links_below(tree, kdf, hashes, *parent, r, l);
    if (!from_right) return std::unexpected(from_right.error());
    if (static_cast<int>(*from_left) + static_cast<int>(*from_right) != 1)
      return fail("parent node " + std::to_string(index) + " is not parent-hash valid");
  }
  return {};
}

}  // namespace corvane::mls
