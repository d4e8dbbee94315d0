/*
 * Keeps a group's public ratchet tree as one array of optional nodes and applies the changes that
 * proposals and commits make to it. A tree starts from with_creator or from_nodes, and later
 * changes resize the array only by doubling or halving the leaves, so it stays the full tree that
 * the index arithmetic needs. No links between nodes are stored: parents, children and paths are
 * computed from indices and the leaf count. Readers go through node(), which gives null both for a
 * blank node and for one outside the tree. The fallible changes make their checks before the first
 * write, so an error leaves the tree as it was.
 */
#include "mls/tree/public_tree.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

std::string node_name(uint64_t index) { return "node " + std::to_string(index); }
// The fewest leaves (a power of two) of a full tree with at least `node_count` nodes.
uint64_t leaves_for(uint64_t node_count) {
  // For 5 nodes the loop tries 1, 2 and 4 leaves, whose full trees have 1, 3 and 7 nodes, and
  // returns 4.
  uint64_t leaves = 1;
  while (2 * leaves - 1 < node_count) leaves *= 2;
  return leaves;
}

// `leaf_count` is that of the padded tree, so an unmerged leaf may fall in the padding and still
// pass. That it is not blank is for check_unmerged_leaves in tree_validation.cpp to establish.
Status check_shape(const std::vector<NodeSlot>& nodes, uint32_t leaf_count) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]) continue;
    const NodeIndex index(static_cast<uint32_t>(i));
    const bool leaf_position = is_leaf(index);
    if (leaf_position != (nodes[i]->node_type() == NodeType::Leaf))
      return fail(node_name(i) +
                  (leaf_position ? " is a parent node at a leaf position" : " is a leaf node at a parent position"));
    if (leaf_position) continue;
    for (const LeafIndex unmerged : std::get<ParentNode>(nodes[i]->value).unmerged_leaves) {
      // The range test must come first: node_of doubles the index in 32 bits, so leaf 2^31 would
      // wrap round to node 0.
      if (unmerged.value >= leaf_count || !is_in_subtree(node_of(unmerged), index))
        return fail(node_name(i) + " lists unmerged " + leaf_text(unmerged) + ", which is not below it");
    }
  }
  return {};
}

}  // namespace

// Compares index ranges instead of climbing parents. Node 11 has level 2 and span 3, so its
// subtree is nodes 8 to 14.
bool is_in_subtree(NodeIndex node, NodeIndex ancestor) noexcept {
  // The subtree under a node of level k spans 2^k - 1 nodes either side of it.
  const uint32_t k = level(ancestor);
  // Level 32 belongs only to the index with all bits set, which is beyond the last node of the
  // largest tree 32-bit indices can hold.
  if (k >= 32) return false;
  const uint64_t span = (uint64_t{1} << k) - 1;
  const uint64_t low = ancestor.value - std::min<uint64_t>(ancestor.value, span);
  return node.value >= low && node.value <= uint64_t{ancestor.value} + span;
}

PublicTree PublicTree::with_creator(LeafNode creator) {
  std::vector<NodeSlot> nodes;
  nodes.emplace_back(Node{std::move(creator)});
  return PublicTree(std::move(nodes));
}

Result<PublicTree> PublicTree::from_nodes(const RatchetTreeNodes& tree) {
  const auto& nodes = tree.nodes;
  if (nodes.empty()) return fail("ratchet tree is empty");
  // to_nodes drops trailing blanks, so a list accepted here comes back from it with the same
  // length.
  if (!nodes.back()) return fail("ratchet tree ends in a blank node");
  const uint64_t leaves = leaves_for(nodes.size());
  // Tested before the count is narrowed to 32 bits and before the padded array is allocated.
  if (leaves > kMaxTreeLeaves) return fail("ratchet tree has more than " + std::to_string(kMaxTreeLeaves) + " leaves");
  const auto leaf_count = static_cast<uint32_t>(leaves);
  if (auto shape = check_shape(nodes, leaf_count); !shape) return std::unexpected(shape.error());
  std::vector<NodeSlot> full = nodes;
  // A list of 5 nodes becomes 7 here, the last two blank.
  full.resize(node_width(leaf_count));
  return PublicTree(std::move(full));
}

RatchetTreeNodes PublicTree::to_nodes() const {
  // When every node is blank, as after the last member is removed, the list is empty, and
  // from_nodes refuses it.
  size_t end = nodes_.size();
  while (end > 0 && !nodes_[end - 1]) --end;
  return RatchetTreeNodes{{nodes_.begin(), nodes_.begin() + static_cast<std::ptrdiff_t>(end)}};
}

// The inverse of node_width: 7 nodes give (7 + 1) / 2 = 4 leaves.
uint32_t PublicTree::leaf_count() const noexcept { return static_cast<uint32_t>((nodes_.size() + 1) / 2); }

// The qualifier is needed because the member hides the free function of the same name.
NodeIndex PublicTree::root() const noexcept { return mls::root(leaf_count()); }

const Node* PublicTree::node(NodeIndex node) const noexcept {
  if (!contains(node) || !nodes_[node.value]) return nullptr;
  return &*nodes_[node.value];
}

const LeafNode* PublicTree::leaf_node(LeafIndex leaf) const noexcept {
  // Checked on the leaf index, before node_of can wrap a huge one onto a real node.
  if (!contains(leaf)) return nullptr;
  const Node* found = node(node_of(leaf));
  return found == nullptr ? nullptr : std::get_if<LeafNode>(&found->value);
}

const ParentNode* PublicTree::parent_node(NodeIndex node) const noexcept {
  const Node* found = this->node(node);
  return found == nullptr ? nullptr : std::get_if<ParentNode>(&found->value);
}

std::vector<LeafIndex> PublicTree::members() const {
  std::vector<LeafIndex> members;
  for (uint32_t i = 0; i < leaf_count(); ++i)
    if (leaf_node(LeafIndex(i)) != nullptr) members.emplace_back(i);
  return members;
}

std::optional<LeafIndex> PublicTree::find_leaf(const LeafNode& leaf) const {
  for (uint32_t i = 0; i < leaf_count(); ++i) {
    const LeafNode* candidate = leaf_node(LeafIndex(i));
    if (candidate != nullptr && *candidate == leaf) return LeafIndex(i);
  }
  return std::nullopt;
}

// Suppose node 3 is blank, node 1 is present with leaf 1 unmerged, and under blank node 5 only
// leaf 3 is present. Node 3 then resolves to 1, 2, 6: node 1, its unmerged leaf's node, then leaf
// 3's node. The walk does not go below a non-blank node, and its depth is at most the node's
// level.
void PublicTree::append_resolution(NodeIndex node, std::vector<NodeIndex>& out) const {
  if (!contains(node)) return;
  if (const Node* present = this->node(node)) {
    out.push_back(node);
    if (const auto* parent = std::get_if<ParentNode>(&present->value))
      for (const LeafIndex unmerged : parent->unmerged_leaves) out.push_back(node_of(unmerged));
    return;
  }
  if (is_leaf(node)) return;
  append_resolution(*left(node), out);
  append_resolution(*right(node), out);
}

std::vector<NodeIndex> PublicTree::resolution(NodeIndex node) const {
  std::vector<NodeIndex> out;
  append_resolution(node, out);
  return out;
}

// Stops at the first non-blank node, so no resolution has to be built just to learn whether it is
// empty.
bool PublicTree::subtree_has_content(NodeIndex node) const {
  if (!is_blank(node)) return true;
  if (is_leaf(node)) return false;
  return subtree_has_content(*left(node)) || subtree_has_content(*right(node));
}

// The direct path and copath have equal length and matching positions. In a tree of 4 leaves, leaf
// 0 has path 1, 3 and copath 2, 5; if leaf 1 is blank and something sits under node 5, only the
// step {3, 5} remains.
Result<std::vector<PathStep>> PublicTree::filtered_direct_path(LeafIndex leaf) const {
  if (!contains(leaf)) return fail(leaf_text(leaf) + " is outside the tree");
  auto path = direct_path(node_of(leaf), leaf_count());
  auto co = copath(node_of(leaf), leaf_count());
  if (!path || !co) return fail(leaf_text(leaf) + " is outside the tree");
  std::vector<PathStep> steps;
  for (size_t i = 0; i < path->size(); ++i) {
    // A copath child with an empty resolution is exactly one whose whole subtree is blank.
    if (subtree_has_content((*co)[i])) steps.push_back(PathStep{(*path)[i], (*co)[i]});
  }
  return steps;
}

Status PublicTree::check_member(LeafIndex leaf) const {
  if (!contains(leaf)) return fail(leaf_text(leaf) + " is outside the tree");
  if (leaf_node(leaf) == nullptr) return fail(leaf_text(leaf) + " is blank");
  return {};
}

// The path starts at the leaf's parent and includes the root, but not the leaf, which the callers
// write or clear themselves.
void PublicTree::blank_direct_path(LeafIndex leaf) {
  auto path = direct_path(node_of(leaf), leaf_count());
  if (!path) return;
  for (const NodeIndex node : *path) nodes_[node.value].reset();
}

void PublicTree::truncate() {
  // Halve while the right half has no member. The rule looks at leaves only: whatever parent
  // content sits over an empty half goes with it, as does the old root.
  while (leaf_count() > 1) {
    // With 8 leaves and members only at 0 and 1, leaves 4 to 7 are blank and the tree drops to 4,
    // then leaves 2 and 3 are blank and it drops to 2. Leaf 1 stops it there.
    const uint32_t half = leaf_count() / 2;
    bool right_half_empty = true;
    for (uint32_t i = half; i < leaf_count() && right_half_empty; ++i)
      right_half_empty = leaf_node(LeafIndex(i)) == nullptr;
    if (!right_half_empty) break;
    // The left half occupies the front of the array, so cutting the tail leaves the remaining
    // leaves at their old indices.
    nodes_.resize(node_width(half));
  }
}

Result<LeafIndex> PublicTree::add_leaf(LeafNode leaf) {
  std::optional<LeafIndex> free;
  for (uint32_t i = 0; i < leaf_count() && !free; ++i)
    if (leaf_node(LeafIndex(i)) == nullptr) free = LeafIndex(i);
  if (!free) {
    if (leaf_count() >= kMaxTreeLeaves) return fail("ratchet tree is full");
    // Has to be read before the resize: the old leaf count is the first leaf of the new right
    // half. A full tree of 4 grows from 7 to 15 nodes, the newcomer gets leaf 4 (node 8), and old
    // root 3 sits under a new blank root 7.
    free = LeafIndex(leaf_count());
    nodes_.resize(node_width(leaf_count() * 2));
  }
  auto path = direct_path(node_of(*free), leaf_count());
  if (path) {
    for (const NodeIndex node : *path) {
      auto* parent = nodes_[node.value] ? std::get_if<ParentNode>(&nodes_[node.value]->value) : nullptr;
      if (parent == nullptr) continue;
      auto& unmerged = parent->unmerged_leaves;
      // Kept in increasing order, as the encoding requires.
      auto at = std::lower_bound(unmerged.begin(), unmerged.end(), *free);
      // An index already in the list is not added again, since the list must stay strictly
      // increasing.
      if (at == unmerged.end() || *at != *free) unmerged.insert(at, *free);
    }
  }
  nodes_[node_of(*free).value] = Node{std::move(leaf)};
  return *free;
}

Status PublicTree::update_leaf(LeafIndex leaf, LeafNode replacement) {
  if (auto member = check_member(leaf); !member) return member;
  nodes_[node_of(leaf).value] = Node{std::move(replacement)};
  // No truncation follows, because the leaf still holds a member and the set of occupied leaves is
  // unchanged.
  blank_direct_path(leaf);
  return {};
}

Status PublicTree::remove_leaf(LeafIndex leaf) {
  if (auto member = check_member(leaf); !member) return member;
  nodes_[node_of(leaf).value].reset();
  blank_direct_path(leaf);
  // Must follow the clearing of the leaf, since truncate decides by which leaves are still
  // occupied.
  truncate();
  return {};
}

Status PublicTree::replace_path(LeafIndex leaf, LeafNode new_leaf, std::vector<ParentNode> parents) {
  auto steps = filtered_direct_path(leaf);
  if (!steps) return std::unexpected(steps.error());
  if (parents.size() != steps->size())
    return fail("path has " + std::to_string(parents.size()) + " nodes for a filtered direct path of " +
                std::to_string(steps->size()));
  for (const ParentNode& parent : parents)
    if (!parent.unmerged_leaves.empty()) return fail("a new path node cannot have unmerged leaves");
  // Nothing below can return an error. The steps were found earlier, and blanking does not alter
  // them, as copath subtrees contain no node of the direct path.
  blank_direct_path(leaf);
  // Direct path nodes that the filter left out get no parent here and stay blank.
  for (size_t i = 0; i < parents.size(); ++i) nodes_[(*steps)[i].node.value] = Node{std::move(parents[i])};
  nodes_[node_of(leaf).value] = Node{std::move(new_leaf)};
  return {};
}

}  // namespace corvane::mls
