/*
 * Writes a member's leaf key with the node keys it holds, and on reading rejects keys that could
 * not lie on that leaf's path to the root. The leaf is read first because the test of each node
 * depends on it. Whether the leaf exists in the group's tree is left to Group::load.
 */
#include <optional>
#include <string>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/tree/tree_math.h"
#include "mls/treekem/private_tree.h"

// The stored form of a member's private tree:
//
//   struct {
//     uint32 node;
//     opaque public_key<V>;
//     opaque private_key<V>;
//   } NodeKey;
//
//   struct {
//     uint32 leaf;
//     opaque leaf_private_key<V>;
//     NodeKey node_keys<V>;  // ascending nodes
//   } PrivateTreeState;
namespace corvane::mls {

void PrivateTree::encode(Writer& writer) const {
  writer.u32(leaf_.value);
  writer.opaque(leaf_private_key_.view());
  writer.vector([this](Writer& items) {
    // Written in the order held, so keys_ must stay ascending by node, or decode will refuse the
    // saved state.
    for (const NodeKey& key : keys_) {
      items.u32(key.node.value);
      items.opaque(key.public_key);
      items.opaque(key.private_key.view());
    }
  });
}

Result<PrivateTree> PrivateTree::decode(Reader& reader) {
  auto leaf = reader.u32();
  if (!leaf) return std::unexpected(leaf.error());
  if (*leaf >= kMaxLeaves)
    return fail(ErrorKind::Malformed, "private tree's leaf " + std::to_string(*leaf) + " is out of range");
  auto leaf_key = reader.opaque_view();
  if (!leaf_key) return std::unexpected(leaf_key.error());
  if (leaf_key->empty()) return fail(ErrorKind::Malformed, "private tree's leaf key is empty");
  PrivateTree tree{LeafIndex(*leaf), SecretBytes(*leaf_key)};

  std::optional<NodeIndex> last;
  Status keys = reader.vector([&](Reader& items) -> Status {
    auto node = items.u32();
    if (!node) return std::unexpected(node.error());
    const NodeIndex index(*node);
    // Only parent nodes whose subtree contains the leaf pass. Leaf 2 is node 4, so nodes 3 and 5
    // are accepted, while node 1, which covers leaves 0 and 1, is not.
    if (is_leaf(index) || !is_in_subtree(node_of(tree.leaf_), index)) {
      return fail(ErrorKind::Malformed,
                  "private tree holds a key of node " + std::to_string(*node) + ", which is not above its leaf");
    }
    // Also rejects a node listed twice. Ascending is by index, not from leaf to root: above leaf 2
    // the path runs 5, 3, 7 but is stored as 3, 5, 7.
    if (last && index <= *last)
      return fail(ErrorKind::Malformed, "private tree's node keys are not in ascending order");
    last = index;
    auto public_key = items.opaque();
    if (!public_key) return std::unexpected(public_key.error());
    // Read as a view, unlike the public key, so that the private key is copied only into
    // SecretBytes.
    auto private_key = items.opaque_view();
    if (!private_key) return std::unexpected(private_key.error());
    if (public_key->empty() || private_key->empty()) {
      return fail(ErrorKind::Malformed, "private tree's key of node " + std::to_string(*node) + " is empty");
    }
    tree.keys_.push_back(NodeKey{index, std::move(*public_key), SecretBytes(*private_key)});
    return {};
  });
  if (!keys) return std::unexpected(keys.error());
  return tree;
}

}  // namespace corvane::mls
