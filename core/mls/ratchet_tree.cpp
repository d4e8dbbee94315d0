/*
 * Reads and writes the wire form of a ratchet tree: a list of slots, each a presence byte
 * followed, when filled, by a node type and the matching leaf or parent body. Decoding nests the
 * same way, from list to slot to node to body, and the first error ends it and is passed up. Only
 * the form is checked, so a decoded tree may still hold a leaf where a parent belongs.
 */
#include "mls/ratchet_tree.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

void ParentNode::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ParentNode> ParentNode::decode(Reader& reader) { return read_struct<ParentNode>(reader); }

NodeType Node::node_type() const {
  return std::holds_alternative<LeafNode>(value) ? NodeType::kLeaf : NodeType::kParent;
}

void Node::encode(Writer& writer) const {
  // The type goes first because decode picks the body by it.
  write_fields(writer, node_type());
  std::visit([&writer](const auto& node) { write_fields(writer, node); }, value);
}

Result<Node> Node::decode(Reader& reader) {
  NodeType type{};
  if (auto status = read_fields(reader, type); !status) return std::unexpected(status.error());
  switch (type) {
    case NodeType::kLeaf: {
      auto leaf = LeafNode::decode(reader);
      if (!leaf) return std::unexpected(leaf.error());
      return Node{std::move(*leaf)};
    }
    case NodeType::kParent: {
      auto parent = ParentNode::decode(reader);
      if (!parent) return std::unexpected(parent.error());
      return Node{std::move(*parent)};
    }
    default:
      return fail(ErrorKind::kMalformed, "unknown node type " + std::to_string(static_cast<unsigned>(type)));
  }
}

void RatchetTreeNodes::encode(Writer& writer) const { write_fields(writer, nodes); }

void NodeSlot::encode(Writer& writer) const {
  write_fields(writer, uint8_t{node_ != nullptr});
  if (node_) node_->encode(writer);
}

Result<NodeSlot> NodeSlot::decode(Reader& reader) {
  auto present = reader.u8();
  if (!present) return std::unexpected(present.error());
  if (*present == 0) return NodeSlot();
  // Only 0 and 1 are accepted, so a blank or filled slot has just one valid presence byte.
  if (*present != 1) return fail(ErrorKind::kMalformed, "invalid optional presence byte");
  auto node = Node::decode(reader);
  if (!node) return std::unexpected(node.error());
  return NodeSlot(std::move(*node));
}

Result<RatchetTreeNodes> RatchetTreeNodes::decode(Reader& reader) {
  RatchetTreeNodes tree;
  Status items = reader.vector([&tree](Reader& item) -> Status {
    // Checked before the slot is decoded: a list of exactly kMaxTreeNodes passes, and one more
    // entry fails without being read or stored.
    if (tree.nodes.size() == kMaxTreeNodes) {
      return fail("ratchet tree has more than " + std::to_string(kMaxTreeLeaves) + " leaves");
    }
    auto slot = NodeSlot::decode(item);
    if (!slot) return std::unexpected(slot.error());
    tree.nodes.push_back(std::move(*slot));
    return {};
  });
  if (!items) return std::unexpected(items.error());
  return tree;
}

}  // namespace corvane::mls
