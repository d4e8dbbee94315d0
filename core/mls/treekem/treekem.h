#pragma once

#include <optional>
#include <span>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/messages/commit.h"
#include "mls/messages/group_context.h"
#include "mls/messages/leaf_node.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/treekem/private_tree.h"
#include "mls/types.h"

// TreeKEM (RFC 9420 sections 7.4 to 7.6, 12.4.1 and 12.4.2): a committer gives its leaf and every
// node of its filtered direct path fresh keys from a chain of path secrets, and sends each path
// secret, encrypted to the resolution of the node's copath child, in an UpdatePath. Whoever
// receives it merges the new public keys, decrypts the one path secret meant for its part of the
// tree, and derives the rest of the chain up to the commit secret.
//
// The trees given are those of the new epoch with the commit's proposals applied. Nothing here
// changes its inputs: each call returns the new trees, for the caller to swap in once the whole
// commit has checked out.
namespace corvane::mls {

// A path secret and the node it belongs to.
struct NodePathSecret {
  NodeIndex node;
  SecretBytes path_secret;
};

// What the committer asks for.
struct PathRequest {
  LeafIndex sender;
  // The sender's signing key; it must match the new leaf's signature key.
  SigningKey signer;
  // The provisional GroupContext (the new epoch's group_id, epoch, old confirmed transcript hash
  // and new extensions); its tree_hash is ignored and set from the new tree.
  GroupContext context;
  // Leaves added by the same commit: they get their path secret in a Welcome instead.
  std::vector<LeafIndex> new_members;
  // The new leaf's credential, capabilities, signature key and extensions; the sender's current
  // leaf when unset. Its key, source and signature are replaced.
  std::optional<LeafNode> leaf;
};

// What committing a fresh path gives its sender.
struct CreatedPath {
  LeafIndex sender;
  UpdatePath update_path;
  PublicTree tree;           // the tree with the path merged
  Bytes tree_hash;           // that tree's hash, the provisional GroupContext's tree_hash
  PrivateTree private_tree;  // the sender's keys for it
  SecretBytes commit_secret;
  // One per node of the filtered direct path, from the bottom up.
  std::vector<NodePathSecret> path_secrets;

  // The path secret for a new member's Welcome: that of the lowest node above both its leaf and
  // the sender's. Fails when that node is not on the path.
  [[nodiscard]] Result<SecretBytes> path_secret_for(LeafIndex new_member) const;
};

// Builds an UpdatePath from a fresh leaf key and a fresh first path secret, with the parent hashes
// set from the root down, the new leaf signed with source commit, and each path secret encrypted
// (EncryptWithLabel "UpdatePathNode" under the encoded provisional GroupContext) to every node in
// the resolution of its copath child but the new members. Fails for a sender outside the tree, a
// blank sender without a leaf given, a signature key that does not match the leaf's, or a
// context of another suite than `suite`.
Result<CreatedPath> create_update_path(const PublicTree& tree, const SuiteProvider& suite, const PathRequest& request);

// The public half of receiving an UpdatePath, which needs no secret.
struct MergedPath {
  PublicTree tree;  // the tree with the path merged
  Bytes tree_hash;  // that tree's hash, the provisional GroupContext's tree_hash
};

// Checks another member's UpdatePath against the tree and merges it (section 7.5): the new leaf
// has source commit and a valid signature for `group_id` at `sender`, there is one path node for
// each node of the sender's filtered direct path, every new key has the suite's length and
// appears nowhere in the tree nor twice in the path, and the leaf's parent hash is the one the
// path's keys give. The sender's leaf may be blank (an external joiner's).
Result<MergedPath> merge_update_path(const PublicTree& tree, const SuiteProvider& suite, LeafIndex sender,
                                     const UpdatePath& path, ByteView group_id);

// The private half: what one member learns from the path.
struct DecryptedPath {
  PrivateTree private_tree;  // the member's keys with those of the sender's path it now knows
  NodeIndex node;            // the lowest node of the path above the member
  SecretBytes path_secret;   // that node's path secret
  SecretBytes commit_secret;
};

// Decrypts the path secret meant for `own`'s member with the key it holds in the resolution of the
// copath child, derives the rest of the chain and checks each derived public key against the
// merged tree (section 7.5). `merged_tree` is merge_update_path's; `provisional_context` carries
// its tree hash. Fails for the sender itself, a new member, a path whose ciphertext counts do
// not match the resolutions, no usable key, a ciphertext that does not open, or a derived key
// that differs from the path's; also for a tree the path was not merged into, or a context of
// another suite.
Result<DecryptedPath> decrypt_update_path(const PublicTree& merged_tree, const PrivateTree& own,
                                          const SuiteProvider& suite, LeafIndex sender, const UpdatePath& path,
                                          const GroupContext& provisional_context,
                                          std::span<const LeafIndex> new_members);

// Both halves: what a member does with a commit's UpdatePath (section 12.4.2).
struct AppliedPath {
  PublicTree tree;
  Bytes tree_hash;
  PrivateTree private_tree;
  SecretBytes commit_secret;
};

// `context` is the provisional GroupContext but for its tree_hash, which is set from the merged
// tree.
Result<AppliedPath> apply_update_path(const PublicTree& tree, const PrivateTree& own, const SuiteProvider& suite,
                                      LeafIndex sender, const UpdatePath& path, GroupContext context,
                                      std::span<const LeafIndex> new_members);

}  // namespace corvane::mls
