/*
 * Writes and reads the wire form of a leaf node and builds the bytes its signature covers. encode
 * and encode_tbs share encode_signed_fields, so the transmitted and signed fields stay identical;
 * encode then adds the signature, while encode_tbs adds the group context where it applies. decode
 * must read in exactly the order that encode writes.
 */
#include "mls/leaf_node.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

void Capabilities::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Capabilities> Capabilities::decode(Reader& reader) { return read_struct<Capabilities>(reader); }

void Lifetime::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Lifetime> Lifetime::decode(Reader& reader) { return read_struct<Lifetime>(reader); }

// The source is derived from the variant's active alternative and not stored, so tag and content
// cannot disagree. The case numbers depend on the order in which the variant declares its
// alternatives.
LeafNodeSource LeafNode::leaf_node_source() const {
  switch (source.index()) {
    case 0:
      return LeafNodeSource::kKeyPackage;
    case 1:
      return LeafNodeSource::kUpdate;
    default:
      return LeafNodeSource::kCommit;
  }
}

namespace {

// The fields LeafNode and LeafNodeTBS share.
void encode_signed_fields(Writer& writer, const LeafNode& leaf) {
  write_fields(writer, leaf.encryption_key, leaf.signature_key, leaf.credential, leaf.capabilities,
               leaf.leaf_node_source());
  // An update leaf matches neither branch: its source tag is followed directly by the extensions.
  if (const auto* key_package = std::get_if<KeyPackageLeaf>(&leaf.source)) {
    write_fields(writer, key_package->lifetime);
  } else if (const auto* commit = std::get_if<CommitLeaf>(&leaf.source)) {
    write_fields(writer, commit->parent_hash);
  }
  write_fields(writer, leaf.extensions);
}

}  // namespace

void LeafNode::encode_tbs(Writer& writer, ByteView group_id, LeafIndex leaf_index) const {
  encode_signed_fields(writer, *this);
  // Group and position tie an update or commit leaf to one place in one group. A key package leaf
  // is signed before it joins any group, so it has neither.
  if (!std::holds_alternative<KeyPackageLeaf>(source)) {
    writer.opaque(group_id);
    write_fields(writer, leaf_index);
  }
}

void LeafNode::encode(Writer& writer) const {
  encode_signed_fields(writer, *this);
  write_fields(writer, signature);
}

Result<LeafNode> LeafNode::decode(Reader& reader) {
  LeafNode leaf;
  LeafNodeSource source_type{};
  if (auto status = read_fields(reader, leaf.encryption_key, leaf.signature_key, leaf.credential, leaf.capabilities,
                                source_type);
      !status) {
    return std::unexpected(status.error());
  }
  Status status;
  // The tag just read selects the body that follows. An unknown tag is refused, because without
  // its layout the start of the extensions cannot be found.
  switch (source_type) {
    case LeafNodeSource::kKeyPackage: {
      KeyPackageLeaf key_package;
      status = read_fields(reader, key_package.lifetime);
      leaf.source = key_package;
      break;
    }
    case LeafNodeSource::kUpdate:
      leaf.source = UpdateLeaf{};
      break;
    case LeafNodeSource::kCommit: {
      CommitLeaf commit;
      status = read_fields(reader, commit.parent_hash);
      leaf.source = std::move(commit);
      break;
    }
    default:
      return fail(ErrorKind::kMalformed, "unknown leaf node source " + std::to_string(static_cast<unsigned>(source_type)));
  }
  // One test covers the arms above; the update arm reads nothing, so its status is still the
  // default success.
  if (!status) return std::unexpected(status.error());
  return decoded(read_fields(reader, leaf.extensions, leaf.signature), std::move(leaf));
}

}  // namespace corvane::mls
