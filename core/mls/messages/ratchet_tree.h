#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/leaf_node.h"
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

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.encryption_key, self.parent_hash, self.unmerged_leaves);
  }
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
  using Arms = Selector<NodeType::Leaf, NodeType::Parent>;
  std::variant<LeafNode, ParentNode> value;

  [[nodiscard]] NodeType node_type() const { return Arms::kTags[value.index()]; }

  template <class Self>
  static auto fields(Self& self) {
    return field_list(select_field<Arms>(self.value, "node type"));
  }

  void encode(Writer& writer) const;
  static Result<Node> decode(Reader& reader);
  friend bool operator==(const Node&, const Node&) = default;
};

// optional<Node>: one place of a tree's node array, a node or a blank. It reads like
// std::optional<Node>, but a blank costs one pointer rather than a whole Node: blanks cost a peer
// one byte each on the wire, and must not cost hundreds in memory.
class NodeSlot {
 public:
  NodeSlot() = default;
  NodeSlot(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): reads as optional
  NodeSlot(Node node) : node_(std::make_unique<Node>(std::move(node))) {}                               // NOLINT
  NodeSlot(const std::optional<Node>& node) : node_(node ? std::make_unique<Node>(*node) : nullptr) {}  // NOLINT
  NodeSlot(const NodeSlot& other) : node_(other.node_ ? std::make_unique<Node>(*other.node_) : nullptr) {}
  NodeSlot(NodeSlot&&) noexcept = default;
  NodeSlot& operator=(const NodeSlot& other) {
    if (this != &other) node_ = other.node_ ? std::make_unique<Node>(*other.node_) : nullptr;
    return *this;
  }
  NodeSlot& operator=(NodeSlot&&) noexcept = default;
  NodeSlot& operator=(Node node) {
    node_ = std::make_unique<Node>(std::move(node));
    return *this;
  }
  ~NodeSlot() = default;

  [[nodiscard]] bool has_value() const noexcept { return node_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  Node& operator*() noexcept { return *node_; }
  const Node& operator*() const noexcept { return *node_; }
  Node* operator->() noexcept { return node_.get(); }
  const Node* operator->() const noexcept { return node_.get(); }
  void reset() noexcept { node_.reset(); }
  // A new default node in the slot, as std::optional::emplace gives.
  Node& emplace() {
    node_ = std::make_unique<Node>();
    return *node_;
  }

  void encode(Writer& writer) const;
  static Result<NodeSlot> decode(Reader& reader);
  friend bool operator==(const NodeSlot& a, const NodeSlot& b) {
    return a.node_ == nullptr ? b.node_ == nullptr : b.node_ != nullptr && *a.node_ == *b.node_;
  }

 private:
  std::unique_ptr<Node> node_;
};

// The most leaves a tree may have, far above any real room: a tree handed in with more is refused
// while it is read, before it costs more, and a group does not grow past it.
inline constexpr uint32_t kMaxTreeLeaves = 65'536;
inline constexpr uint32_t kMaxTreeNodes = 2 * kMaxTreeLeaves - 1;

// optional<Node> ratchet_tree<V>;
//
// The nodes in array order, blank ones empty. Whether leaves and parents sit at the right
// positions, and whether the list is correctly truncated, is checked where the tree is built;
// decoding refuses a list of more than kMaxTreeNodes.
struct RatchetTreeNodes {
  static constexpr ExtensionType kExtensionType = ExtensionType::RatchetTree;
  std::vector<NodeSlot> nodes;

  void encode(Writer& writer) const;
  static Result<RatchetTreeNodes> decode(Reader& reader);
  friend bool operator==(const RatchetTreeNodes&, const RatchetTreeNodes&) = default;
};

}  // namespace corvane::mls
