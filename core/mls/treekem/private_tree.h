#pragma once

#include <optional>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/types.h"

// One member's private part of the ratchet tree (RFC 9420 section 4.2): the private key of its own
// leaf and those of the parent nodes above it that it knows. Move-only; every key is wiped when
// dropped.
//
// Each parent key is kept beside the public key it belongs to, and is handed out only while the
// public tree still holds that public key at the node: a key whose node was blanked or re-keyed
// since is never used, even before prune() drops it.
namespace corvane::mls {

class Reader;
class Writer;

class PrivateTree {
 public:
  // A parent node's key pair as this member holds it.
  struct NodeKey {
    NodeIndex node;
    Bytes public_key;
    SecretBytes private_key;
  };

  // A member at `leaf` that knows only its leaf's private key (as after joining, before any path
  // secret).
  PrivateTree(LeafIndex leaf, SecretBytes leaf_private_key)
      : leaf_(leaf), leaf_private_key_(std::move(leaf_private_key)) {}

  [[nodiscard]] PrivateTree clone() const;

  [[nodiscard]] LeafIndex leaf() const noexcept { return leaf_; }
  [[nodiscard]] ByteView leaf_private_key() const noexcept { return leaf_private_key_.view(); }

  // The private key for `node` of `tree`: the leaf key at this member's own leaf, or a parent key
  // whose public key the node holds now. Nothing otherwise. The view lives as long as this tree
  // is unchanged.
  [[nodiscard]] std::optional<ByteView> private_key(const PublicTree& tree, NodeIndex node) const;

  // The parent nodes it holds keys for, in increasing order.
  [[nodiscard]] std::vector<NodeIndex> parent_nodes() const;

  // Takes the key of parent node `node` from its path secret. Fails, changing nothing, when the node
  // is not a non-blank parent above this member's leaf or holds another public key than the derived
  // one.
  Status add_path_secret(const PublicTree& tree, const SuiteProvider& suite, NodeIndex node, ByteView path_secret);

  // A new member's keys from the path secret in its Welcome (section 12.4.3.1): the secret of the
  // lowest node above both this member's leaf and the committer's, from which the rest of the
  // committer's filtered direct path up to the root follows. Fails, changing nothing, when that
  // node is not on the committer's filtered direct path or a derived key is not the tree's.
  Status add_path_from(const PublicTree& tree, const SuiteProvider& suite, LeafIndex committer, ByteView path_secret);

  // Stores a parent key pair this member derived itself for a path it has just checked.
  void set_node_key(NodeKey key);

  // Forgets the keys of parent nodes that `tree` no longer holds them for.
  void prune(const PublicTree& tree);

  // The stored form (private_tree_codec.cpp): the leaf, its private key, then the parent keys in
  // increasing node order. decode() refuses keys of nodes that are not parents above the leaf.
  void encode(Writer& writer) const;
  static Result<PrivateTree> decode(Reader& reader);

 private:
  LeafIndex leaf_;
  SecretBytes leaf_private_key_;
  std::vector<NodeKey> keys_;  // in increasing node order
};

}  // namespace corvane::mls
