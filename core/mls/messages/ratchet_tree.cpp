/*
 * Encodes and decodes a ratchet tree as a flat vector of optional nodes. RatchetTreeNodes reads
 * the vector item by item through NodeSlot, which handles the presence byte and passes a filled
 * slot on to Node. The first error at any level ends the whole decode.
 */
#include "mls/messages/ratchet_tree.h"

#include <string>

#include "mls/codec/fields.h"

namespace corvane::mls {

void ParentNode::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ParentNode> ParentNode::decode(Reader& reader) { return read_struct<ParentNode>(reader); }

void Node::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Node> Node::decode(Reader& reader) { return read_struct<Node>(reader); }

void RatchetTreeNodes::encode(Writer& writer) const { write_fields(writer, nodes); }

void NodeSlot::encode(Writer& writer) const {
  // A blank is the single byte 0; a filled slot is the byte 1 followed by the node.
  write_fields(writer, uint8_t{node_ != nullptr});
  if (node_) node_->encode(writer);
}

Result<NodeSlot> NodeSlot::decode(Reader& reader) {
  auto present = reader.u8();
  if (!present) return std::unexpected(present.error());
  if (*present == 0) return NodeSlot();
  // Accepting only 0 and 1 gives each slot a single valid encoding.
  if (*present != 1) return fail(ErrorKind::Malformed, "invalid optional presence byte");
  auto node = Node::decode(reader);
  if (!node) return std::unexpected(node.error());
  return NodeSlot(std::move(*node));
}

Result<RatchetTreeNodes> RatchetTreeNodes::decode(Reader& reader) {
  RatchetTreeNodes tree;
  Status items = reader.vector([&tree](Reader& item) -> Status {
    // Tested before the next slot is decoded, so an oversized list stops without allocating
    // another node. A tree of n leaves has 2n - 1 nodes: 65,536 leaves give 131,071, and item
    // 131,072 is refused.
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
