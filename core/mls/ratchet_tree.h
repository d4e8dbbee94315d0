#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/codec.h"
#include "mls/leaf_node.h"
#include "mls/types.h"

// The ratchet tree as it travels in a Welcome's extension or beside it. Only the encoding lives
// here; the tree's hashes, resolution and TreeKEM work on it elsewhere.
namespace corvane::mls {

// struct {
//     HPKEPublicKey encryption_key;
//     opaque parent_hash<V>;
//     uint32 unmerged_leaves<V>;
// } ParentNode;
struct ParentNode {
  Bytes encryption_key;
  Bytes parent_hash;
  std::vector<LeafIndex> unmerged_leaves;

  void encode(Writer& writer) const;
  static Result<ParentNode> decode(Reader& reader);
  friend bool operator==(const ParentNode&, const ParentNode&) = default;
};

// struct {
//     NodeType node_type;
//     select (Node.node_type) {
//         case leaf:   LeafNode leaf_node;
//         case parent: ParentNode parent_node;
//     };
// } Node;
struct Node {
  std::variant<LeafNode, ParentNode> value;

  [[nodiscard]] NodeType node_type() const;

  void encode(Writer& writer) const;
  static Result<Node> decode(Reader& reader);
  friend bool operator==(const Node&, const Node&) = default;
};

// optional<Node> ratchet_tree<V>;
//
// The nodes in array order, blank ones as nullopt. Whether leaves and parents sit at the right
// positions, and whether the list is correctly truncated, is checked where the tree is built.
struct RatchetTreeNodes {
  static constexpr ExtensionType kExtensionType = ExtensionType::kRatchetTree;
  std::vector<std::optional<Node>> nodes;

  void encode(Writer& writer) const;
  static Result<RatchetTreeNodes> decode(Reader& reader);
  friend bool operator==(const RatchetTreeNodes&, const RatchetTreeNodes&) = default;
};

}  // namespace corvane::mls
