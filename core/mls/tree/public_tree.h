#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "mls/error.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/types.h"

// The public ratchet tree of a group (RFC 9420 sections 4 and 7): what every member, and the
// service, knows of the tree. Nodes sit in array order (leaves at even indices, see tree_math.h),
// blank nodes are empty, and the tree is always full: 2^d leaves and 2^(d+1) - 1 nodes.
//
// Every PublicTree has the right shape: leaves only at leaf positions, parents only at parent
// positions, and each parent's unmerged leaves below it. Whether its contents can be trusted
// (hashes, signatures, keys) is tree_validation.h's question.
namespace corvane::mls {

// One step of a leaf's filtered direct path: the parent node that gets a fresh key, and its child
// on the leaf's copath, whose resolution receives that key's path secret.
struct PathStep {
  NodeIndex node;
  NodeIndex copath_child;
  friend bool operator==(const PathStep&, const PathStep&) = default;
};

class PublicTree {
 public:
  // The tree of a new group: its creator's leaf alone.
  static PublicTree with_creator(LeafNode creator);

  // The tree that a ratchet_tree extension lists, padded on the right with the fewest blanks
  // that make it full. Fails for an empty list, a list ending in a blank node, a leaf node at a
  // parent position or the reverse, more than kMaxTreeLeaves leaves, or an unmerged leaf that is
  // not below its parent node.
  // WARNING: only the shape is checked. A tree from a peer is trusted only once validate_tree()
  // has accepted it.
  static Result<PublicTree> from_nodes(const RatchetTreeNodes& nodes);
  // The ratchet_tree extension form: the nodes with trailing blanks left out.
  [[nodiscard]] RatchetTreeNodes to_nodes() const;

  [[nodiscard]] uint32_t leaf_count() const noexcept;
  [[nodiscard]] uint32_t node_count() const noexcept { return static_cast<uint32_t>(nodes_.size()); }
  [[nodiscard]] NodeIndex root() const noexcept;
  [[nodiscard]] bool contains(NodeIndex node) const noexcept { return node.value < nodes_.size(); }
  [[nodiscard]] bool contains(LeafIndex leaf) const noexcept { return leaf.value < leaf_count(); }

  // The contents of a node; null when it is blank or outside the tree. The pointers stay valid
  // until the tree changes.
  [[nodiscard]] const Node* node(NodeIndex node) const noexcept;
  [[nodiscard]] const LeafNode* leaf_node(LeafIndex leaf) const noexcept;
  [[nodiscard]] const ParentNode* parent_node(NodeIndex node) const noexcept;
  [[nodiscard]] bool is_blank(NodeIndex node) const noexcept { return this->node(node) == nullptr; }

  // The leaves that hold a member, left to right.
  [[nodiscard]] std::vector<LeafIndex> members() const;
  // The leaf that holds exactly `leaf`, as a joiner looks for its own; nothing when none does.
  [[nodiscard]] std::optional<LeafIndex> find_leaf(const LeafNode& leaf) const;

  // The resolution of a node (section 4.1.1): a non-blank node followed by its unmerged leaves; a
  // blank parent's children's resolutions, left first; nothing for a blank leaf or a node outside
  // the tree.
  [[nodiscard]] std::vector<NodeIndex> resolution(NodeIndex node) const;
  // The filtered direct path of a leaf (section 4.1.2): its direct path without the nodes whose
  // copath child has an empty resolution, from the leaf's parent up. Fails for a leaf outside the
  // tree.
  Result<std::vector<PathStep>> filtered_direct_path(LeafIndex leaf) const;

  // The changes of the proposals (section 12.1). Each fails without changing the tree.
  //
  // Add: the new leaf goes to the leftmost blank leaf, doubling the tree when there is none, and
  // becomes unmerged at every non-blank parent above it. Returns its index. Fails when the tree
  // is full at kMaxTreeLeaves leaves.
  Result<LeafIndex> add_leaf(LeafNode leaf);
  // Update: replaces a member's leaf and blanks its direct path. Fails for a blank leaf or one
  // outside the tree.
  Status update_leaf(LeafIndex leaf, LeafNode replacement);
  // Remove: blanks a member's leaf and its direct path, then halves the tree while its right half
  // holds no member. Fails for a blank leaf or one outside the tree.
  Status remove_leaf(LeafIndex leaf);

  // The merge of an UpdatePath (section 7.5): blanks the leaf's direct path, puts `parents` on its
  // filtered direct path in order, and the new leaf at the leaf. The parents' unmerged lists must
  // be empty. The leaf may be blank before (an external joiner's). Fails when the counts differ.
  // WARNING: no check of keys or hashes; treekem.h's merge_update_path makes them.
  Status replace_path(LeafIndex leaf, LeafNode new_leaf, std::vector<ParentNode> parents);

  friend bool operator==(const PublicTree&, const PublicTree&) = default;

 private:
  explicit PublicTree(std::vector<NodeSlot> nodes) : nodes_(std::move(nodes)) {}

  Status check_member(LeafIndex leaf) const;
  [[nodiscard]] bool subtree_has_content(NodeIndex node) const;
  void append_resolution(NodeIndex node, std::vector<NodeIndex>& out) const;
  void blank_direct_path(LeafIndex leaf);
  void truncate();

  std::vector<NodeSlot> nodes_;
};

// Whether `node` is `ancestor` or lies in the subtree under it.
[[nodiscard]] bool is_in_subtree(NodeIndex node, NodeIndex ancestor) noexcept;

}  // namespace corvane::mls
