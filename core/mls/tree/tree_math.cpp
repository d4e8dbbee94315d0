#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

// The exponent of the largest power of two not above x (0 for x = 0).
uint32_t log2_floor(uint64_t x) noexcept {
  uint32_t k = 0;
  while ((x >> (k + 1)) > 0) ++k;
  return k;
}

bool in_tree(NodeIndex node, uint32_t n_leaves) noexcept { return node.value < node_width(n_leaves); }

// The parent in the infinite left-balanced tree: set the bit above the node's level and clear the
// one above that when the node is a right child. Computed in 64 bits so the top levels cannot
// overflow.
NodeIndex parent_step(NodeIndex node) noexcept {
  const uint32_t k = level(node);
  const uint64_t x = node.value;
  const uint64_t b = (x >> (k + 1)) & 1;
  return NodeIndex(static_cast<uint32_t>((x | (uint64_t{1} << k)) ^ (b << (k + 1))));
}

}  // namespace

std::optional<LeafIndex> leaf_of(NodeIndex node) noexcept {
  if (!is_leaf(node)) return std::nullopt;
  return LeafIndex(node.value / 2);
}

uint32_t level(NodeIndex node) noexcept {
  uint32_t k = 0;
  while (k < 32 && ((node.value >> k) & 1) == 1) ++k;
  return k;
}

uint64_t node_width(uint32_t n_leaves) noexcept { return n_leaves == 0 ? 0 : 2 * (uint64_t{n_leaves} - 1) + 1; }

NodeIndex root(uint32_t n_leaves) noexcept {
  const uint64_t width = node_width(n_leaves);
  return NodeIndex(static_cast<uint32_t>((uint64_t{1} << log2_floor(width)) - 1));
}

std::optional<NodeIndex> left(NodeIndex node) noexcept {
  const uint32_t k = level(node);
  if (k == 0 || k >= 32) return std::nullopt;
  return NodeIndex(node.value ^ (uint32_t{1} << (k - 1)));
}

std::optional<NodeIndex> right(NodeIndex node) noexcept {
  const uint32_t k = level(node);
  if (k == 0 || k >= 32) return std::nullopt;
  return NodeIndex(static_cast<uint32_t>(node.value ^ (uint64_t{3} << (k - 1))));
}

std::optional<NodeIndex> parent(NodeIndex node, uint32_t n_leaves) noexcept {
  if (!in_tree(node, n_leaves) || node == root(n_leaves)) return std::nullopt;
  return parent_step(node);
}

std::optional<NodeIndex> sibling(NodeIndex node, uint32_t n_leaves) noexcept {
  const auto up = parent(node, n_leaves);
  if (!up) return std::nullopt;
  return node < *up ? right(*up) : left(*up);
}

Result<std::vector<NodeIndex>> direct_path(NodeIndex node, uint32_t n_leaves) {
  if (!in_tree(node, n_leaves)) return fail("node index is outside the tree");
  std::vector<NodeIndex> path;
  const NodeIndex top = root(n_leaves);
  while (node != top) {
    node = parent_step(node);
    path.push_back(node);
  }
  return path;
}

Result<std::vector<NodeIndex>> copath(NodeIndex node, uint32_t n_leaves) {
  auto path = direct_path(node, n_leaves);
  if (!path) return path;
  // Each step's sibling is the other child of the next node up.
  std::vector<NodeIndex> result;
  result.reserve(path->size());
  NodeIndex child = node;
  for (const NodeIndex up : *path) {
    result.push_back(child < up ? *right(up) : *left(up));
    child = up;
  }
  return result;
}

NodeIndex common_ancestor(NodeIndex a, NodeIndex b) noexcept {
  const uint64_t x = a.value;
  const uint64_t y = b.value;
  // One node is an ancestor of the other when they agree above the higher one's level.
  const uint32_t lx = level(a) + 1;
  const uint32_t ly = level(b) + 1;
  if (lx <= ly && (x >> ly) == (y >> ly)) return b;
  if (ly <= lx && (x >> lx) == (y >> lx)) return a;
  // Otherwise the ancestor is where their binary prefixes meet.
  uint64_t xn = x;
  uint64_t yn = y;
  uint32_t k = 0;
  while (xn != yn) {
    xn >>= 1;
    yn >>= 1;
    ++k;
  }
  return NodeIndex(static_cast<uint32_t>((xn << k) + (uint64_t{1} << (k - 1)) - 1));
}

}  // namespace corvane::mls
