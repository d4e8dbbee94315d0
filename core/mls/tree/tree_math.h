#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mls/error.h"
#include "mls/types.h"

// Tree math over the array form of a left-balanced binary tree (RFC 9420 Appendix C). Leaves sit
// at even node indices, parents at odd ones, and a node's level is the number of trailing one bits
// of its index:
//
//                               X (7)                               level 3
//               X (3)                           X (11)              level 2
//       X (1)           X (5)           X (9)           X (13)      level 1
//   X (0)   X (2)   X (4)   X (6)   X (8)   X (10)  X (12)  X (14)  level 0
//   leaf 0  leaf 1  leaf 2  leaf 3  leaf 4  leaf 5  leaf 6  leaf 7
//
// `n_leaves` is the tree's leaf count; in every tree the protocol builds it is a power of two (a
// tree grows by doubling), and the functions below assume so. At most 2^31 leaves fit 32-bit node
// indices.
namespace corvane::mls {

inline constexpr uint32_t kMaxLeaves = uint32_t{1} << 31;

[[nodiscard]] constexpr NodeIndex node_of(LeafIndex leaf) noexcept { return NodeIndex(leaf.value * 2); }
[[nodiscard]] constexpr bool is_leaf(NodeIndex node) noexcept { return (node.value & 1) == 0; }
// The leaf at a node; nothing for a parent node.
[[nodiscard]] std::optional<LeafIndex> leaf_of(NodeIndex node) noexcept;

// 0 for leaves, one more for each step up.
[[nodiscard]] uint32_t level(NodeIndex node) noexcept;
// The number of nodes of a tree with n leaves: 2(n - 1) + 1, or 0 for no leaves.
[[nodiscard]] uint64_t node_width(uint32_t n_leaves) noexcept;
// The root of a tree with n leaves (node 0 for a single leaf).
[[nodiscard]] NodeIndex root(uint32_t n_leaves) noexcept;

// The children of a parent node; nothing for a leaf.
[[nodiscard]] std::optional<NodeIndex> left(NodeIndex node) noexcept;
[[nodiscard]] std::optional<NodeIndex> right(NodeIndex node) noexcept;
// The parent, and the parent's other child; nothing for the root or a node outside the tree.
[[nodiscard]] std::optional<NodeIndex> parent(NodeIndex node, uint32_t n_leaves) noexcept;
[[nodiscard]] std::optional<NodeIndex> sibling(NodeIndex node, uint32_t n_leaves) noexcept;

// The node's ancestors from its parent up to the root (empty for the root), and their other
// children in the same order. Both fail for a node outside the tree.
Result<std::vector<NodeIndex>> direct_path(NodeIndex node, uint32_t n_leaves);
Result<std::vector<NodeIndex>> copath(NodeIndex node, uint32_t n_leaves);

// The lowest node that is the node itself or an ancestor of both, as in a tree large enough to
// hold both.
[[nodiscard]] NodeIndex common_ancestor(NodeIndex a, NodeIndex b) noexcept;

}  // namespace corvane::mls
