#pragma once

#include <span>
#include <vector>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite_kdf.h"
#include "mls/tree/public_tree.h"
#include "mls/types.h"

// Tree hashes (RFC 9420 section 7.8): each node's hash summarises the subtree under it, and the
// root's is the GroupContext's tree_hash.
//
//   struct {
//     NodeType node_type;
//     select (TreeHashInput.node_type) {
//       case leaf:   LeafNodeHashInput leaf_node;
//       case parent: ParentNodeHashInput parent_node;
//     };
//   } TreeHashInput;
//
//   struct {
//       uint32 leaf_index;
//       optional<LeafNode> leaf_node;
//   } LeafNodeHashInput;
//
//   struct {
//       optional<ParentNode> parent_node;
//       opaque left_hash<V>;
//       opaque right_hash<V>;
//   } ParentNodeHashInput;
namespace corvane::mls {

// The hash of every node of a tree, computed in one pass and kept so that a change along one path
// costs only that path's hashes.
class TreeHashes {
 public:
  // Fails only for a node too large to encode.
  static Result<TreeHashes> compute(const PublicTree& tree, const SuiteKdf& kdf);

  [[nodiscard]] ByteView root() const noexcept { return at(root_); }
  // The hash of a node; empty for a node outside the tree.
  [[nodiscard]] ByteView at(NodeIndex node) const noexcept;

  // Brings the hashes of a leaf and its ancestors up to date after `tree` changed there and
  // nowhere else (an UpdatePath merged). Fails when the tree is not the size it was.
  Status refresh_path(const PublicTree& tree, const SuiteKdf& kdf, LeafIndex leaf);

 private:
  TreeHashes(std::vector<Bytes> hashes, NodeIndex root) : hashes_(std::move(hashes)), root_(root) {}

  std::vector<Bytes> hashes_;
  NodeIndex root_;
};

// The tree hash of the whole tree.
Result<Bytes> tree_hash(const PublicTree& tree, const SuiteKdf& kdf);

// The tree hash of the subtree under `node` in the tree with the leaves `removed` blanked and
// taken out of every unmerged_leaves list: a parent hash's original sibling tree hash when
// `removed` are the parent's unmerged leaves (section 7.9). Subtrees without any of them take
// their hash from `hashes`, which must be those of `tree`.
Result<Bytes> tree_hash_without(const PublicTree& tree, const SuiteKdf& kdf, const TreeHashes& hashes, NodeIndex node,
                                std::span<const LeafIndex> removed);

}  // namespace corvane::mls
