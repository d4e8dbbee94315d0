/*
 * Encodes and decodes leaf nodes with their capabilities and lifetime, and writes the bytes a
 * leaf's signature covers.
 */
#include "mls/messages/leaf_node.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void Capabilities::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Capabilities> Capabilities::decode(Reader& reader) { return read_struct<Capabilities>(reader); }

void Lifetime::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Lifetime> Lifetime::decode(Reader& reader) { return read_struct<Lifetime>(reader); }

void LeafNode::encode_tbs(Writer& writer, ByteView group_id, LeafIndex leaf_index) const {
  write_field_list(writer, signed_fields(*this));
  // An update or commit leaf signed for index 3 therefore yields other bytes at index 4 or in
  // another group, and its signature does not carry over.
  if (!std::holds_alternative<KeyPackageLeaf>(source)) {
    writer.opaque(group_id);
    write_fields(writer, leaf_index);
  }
}

void LeafNode::encode(Writer& writer) const { write_struct(writer, *this); }

Result<LeafNode> LeafNode::decode(Reader& reader) { return read_struct<LeafNode>(reader); }

}  // namespace corvane::mls
