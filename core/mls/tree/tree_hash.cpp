/*
 * Hashes a ratchet tree from the leaves up, since a parent's input contains the hashes of both its
 * children. TreeHashes::compute fills a table indexed by node, refresh_path recomputes the entries
 * from one leaf to the root, and tree_hash_without hashes a subtree as though some leaves were
 * gone, without changing the tree. They share the same leaf and parent encoders, so equal contents
 * give equal input whichever way they are reached. A table does not follow later changes to its
 * tree: the caller has to refresh or recompute it before using the two together again.
 */
#include "mls/tree/tree_hash.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "mls/codec/fields.h"
#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

// Hashing a tree writes one TreeHashInput per node: they all go through one writer, emptied
// before each, so that its buffer grows once for the largest node rather than once per node.
Result<Bytes> hash_of(const SuiteKdf& kdf, const Writer& input) {
  // The writer's state is tested once here, after all fields are in, so the encoding helpers need
  // no checks of their own.
  if (!input.ok()) return fail(ErrorKind::Internal, "tree node is too large to hash");
  return kdf.hash(input.bytes());
}

// TreeHashInput for a leaf; a null leaf is a blank one.
Result<Bytes> leaf_tree_hash(const SuiteKdf& kdf, Writer& input, LeafIndex index, const LeafNode* leaf) {
  input.clear();
  write_fields(input, NodeType::Leaf, index);
  // The presence byte of the optional leaf. A blank leaf is hashed too, with its index, so blanks
  // at different positions have different inputs.
  input.u8(leaf != nullptr ? 1 : 0);
  if (leaf != nullptr) leaf->encode(input);
  return hash_of(kdf, input);
}

// TreeHashInput for a parent; a null parent is a blank one.
Result<Bytes> parent_tree_hash(const SuiteKdf& kdf, Writer& input, const ParentNode* parent, ByteView left_hash,
                               ByteView right_hash) {
  input.clear();
  write_fields(input, NodeType::Parent);
  // A blank parent still takes in both child hashes, so a change beneath it reaches the root.
  input.u8(parent != nullptr ? 1 : 0);
  if (parent != nullptr) parent->encode(input);
  input.opaque(left_hash);
  input.opaque(right_hash);
  return hash_of(kdf, input);
}

Result<Bytes> node_hash(const PublicTree& tree, const SuiteKdf& kdf, Writer& input, NodeIndex node, ByteView left_hash,
                        ByteView right_hash) {
  // The index decides the kind of input, not the contents, so a blank node is encoded for its
  // position. The child hashes are unused for a leaf.
  if (auto leaf = leaf_of(node)) return leaf_tree_hash(kdf, input, *leaf, tree.leaf_node(*leaf));
  return parent_tree_hash(kdf, input, tree.parent_node(node), left_hash, right_hash);
}

// Visits both children before the node itself. `hashes` must already have a slot for every node of
// the tree.
Status fill(const PublicTree& tree, const SuiteKdf& kdf, Writer& input, NodeIndex node, std::vector<Bytes>& hashes) {
  ByteView left_hash;
  ByteView right_hash;
  if (!is_leaf(node)) {
    const NodeIndex l = *left(node);
    const NodeIndex r = *right(node);
    if (auto done = fill(tree, kdf, input, l, hashes); !done) return done;
    if (auto done = fill(tree, kdf, input, r, hashes); !done) return done;
    // These views point into the table's elements. They hold because the table is never resized
    // during the walk and the children's slots are already final.
    left_hash = hashes[l.value];
    right_hash = hashes[r.value];
  }
  auto hash = node_hash(tree, kdf, input, node, left_hash, right_hash);
  if (!hash) return std::unexpected(hash.error());
  hashes[node.value] = std::move(*hash);
  return {};
}

// Whether a sorted list of leaves has one in the subtree under `node`: the subtree's leaves are a
// contiguous range of indices.
bool holds_any(NodeIndex node, std::span<const LeafIndex> sorted_leaves) {
  // For node 5 the span is 1, the first node 4 and the first leaf 2. Among leaves {1, 3} the
  // search lands on 3 (node 6), which is inside; among {1, 4} it lands on 4 (node 8), which is
  // not. One candidate is enough, as later ones lie further right.
  const uint64_t span = (uint64_t{1} << level(node)) - 1;
  const uint64_t first_node = node.value - std::min<uint64_t>(node.value, span);
  const LeafIndex first(static_cast<uint32_t>(first_node / 2));
  auto at = std::lower_bound(sorted_leaves.begin(), sorted_leaves.end(), first);
  return at != sorted_leaves.end() && is_in_subtree(node_of(*at), node);
}

Result<Bytes> hash_without(const PublicTree& tree, const SuiteKdf& kdf, Writer& input, const TreeHashes& hashes,
                           NodeIndex node, std::span<const LeafIndex> sorted_removed) {
  // The stored hash can stand in because a parent's unmerged leaves all lie below it: a subtree
  // with no removed leaf cannot list one either. Only the paths down to removed leaves are hashed
  // again.
  if (!holds_any(node, sorted_removed)) return crypto::to_bytes(hashes.at(node));
  // A leaf below `node` that is removed: here it is that leaf itself.
  if (auto leaf = leaf_of(node)) return leaf_tree_hash(kdf, input, *leaf, nullptr);

  auto left_hash = hash_without(tree, kdf, input, hashes, *left(node), sorted_removed);
  if (!left_hash) return left_hash;
  auto right_hash = hash_without(tree, kdf, input, hashes, *right(node), sorted_removed);
  if (!right_hash) return right_hash;
  const ParentNode* parent = tree.parent_node(node);
  if (parent == nullptr) return parent_tree_hash(kdf, input, nullptr, *left_hash, *right_hash);
  // The tree is const, so the shortened list is made on a copy. Erasing keeps the order of the
  // rest, which the encoding depends on.
  ParentNode kept = *parent;
  std::erase_if(kept.unmerged_leaves, [sorted_removed](LeafIndex leaf) {
    return std::binary_search(sorted_removed.begin(), sorted_removed.end(), leaf);
  });
  return parent_tree_hash(kdf, input, &kept, *left_hash, *right_hash);
}

}  // namespace

Result<TreeHashes> TreeHashes::compute(const PublicTree& tree, const SuiteKdf& kdf) {
  std::vector<Bytes> hashes(tree.node_count());
  Writer input;
  if (auto done = fill(tree, kdf, input, tree.root(), hashes); !done) return std::unexpected(done.error());
  return TreeHashes(std::move(hashes), tree.root());
}

ByteView TreeHashes::at(NodeIndex node) const noexcept {
  if (node.value >= hashes_.size()) return {};
  return hashes_[node.value];
}

Status TreeHashes::refresh_path(const PublicTree& tree, const SuiteKdf& kdf, LeafIndex leaf) {
  // An add that doubles the tree or a removal that halves it calls for compute instead. Equal size
  // is all that is tested; that nothing off this path changed is the caller's duty.
  if (tree.node_count() != hashes_.size())
    return fail(ErrorKind::Internal, "tree hashes belong to a tree of another size");
  auto path = direct_path(node_of(leaf), tree.leaf_count());
  if (!path) return std::unexpected(path.error());
  // Staged, so that a failure leaves the old hashes in place.
  std::vector<std::pair<NodeIndex, Bytes>> fresh;
  // Staged hashes take precedence over the table. For leaf 0 of 4, node 1 uses the staged hash of
  // node 0 and the stored one of node 2, then node 3 uses staged 1 and stored 5.
  auto hash_at = [&](NodeIndex node) -> ByteView {
    for (const auto& [index, hash] : fresh)
      if (index == node) return hash;
    return at(node);
  };
  // The leaf first, then its direct path up to the root.
  std::vector<NodeIndex> nodes{node_of(leaf)};
  nodes.insert(nodes.end(), path->begin(), path->end());
  Writer input;
  for (const NodeIndex node : nodes) {
    ByteView left_hash;
    ByteView right_hash;
    if (!is_leaf(node)) {
      left_hash = hash_at(*left(node));
      right_hash = hash_at(*right(node));
    }
    auto hash = node_hash(tree, kdf, input, node, left_hash, right_hash);
    if (!hash) return std::unexpected(hash.error());
    // May reallocate `fresh`, so views obtained from hash_at must not be used past this point;
    // each round fetches its own.
    fresh.emplace_back(node, std::move(*hash));
  }
  for (auto& [node, hash] : fresh) hashes_[node.value] = std::move(hash);
  return {};
}

Result<Bytes> tree_hash(const PublicTree& tree, const SuiteKdf& kdf) {
  auto hashes = TreeHashes::compute(tree, kdf);
  if (!hashes) return std::unexpected(hashes.error());
  // Copied because root() returns a view into `hashes`, which ends with this function.
  return crypto::to_bytes(hashes->root());
}

Result<Bytes> tree_hash_without(const PublicTree& tree, const SuiteKdf& kdf, const TreeHashes& hashes, NodeIndex node,
                                std::span<const LeafIndex> removed) {
  if (!tree.contains(node)) return fail("node " + std::to_string(node.value) + " is outside the tree");
  std::vector<LeafIndex> sorted(removed.begin(), removed.end());
  // hash_without searches this list by bisection, both for subtree ranges and for unmerged leaves.
  // Callers may pass any order, and duplicates do no harm.
  std::sort(sorted.begin(), sorted.end());
  Writer input;
  return hash_without(tree, kdf, input, hashes, node, sorted);
}

}  // namespace corvane::mls
