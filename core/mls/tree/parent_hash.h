#pragma once

#include <span>
#include <vector>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite_kdf.h"
#include "mls/tree/public_tree.h"
#include "mls/tree/tree_hash.h"

// Parent hashes (RFC 9420 section 7.9): each node an UpdatePath sets, and the committer's signed
// leaf, carries the hash of the next node up its filtered direct path, so that a chain of them
// from a leaf to the root shows who set each parent key and to which subtree its secret went.
//
//   struct {
//       HPKEPublicKey encryption_key;
//       opaque parent_hash<V>;
//       opaque original_sibling_tree_hash<V>;
//   } ParentHashInput;
namespace corvane::mls {

// The parent hash of a parent node P with copath child S: Hash(ParentHashInput) over P's key,
// P's own parent_hash field, and the tree hash of S as it was when P was set.
Result<Bytes> parent_hash(const SuiteKdf& kdf, ByteView encryption_key, ByteView parent_hash_field,
                          ByteView original_sibling_tree_hash);

// The parent_hash fields of a freshly set path, computed from the root down.
struct PathParentHashes {
  std::vector<Bytes> nodes;  // the field of each path node, in path order; the topmost one's is empty
  Bytes leaf;                // the field of the new leaf; empty when the path is
};

// For a filtered direct path whose step i gets the key `keys[i]` and whose copath child at step i
// has the tree hash `sibling_hashes[i]`. Fails when the two lists differ in length.
Result<PathParentHashes> path_parent_hashes(const SuiteKdf& kdf, std::span<const Bytes> keys,
                                            std::span<const Bytes> sibling_hashes);

// The joiner's check of section 7.9.2: every non-blank parent node has exactly one descendant
// whose parent_hash field chains to it. `hashes` must be the tree hashes of `tree`. Fails naming
// the first parent node that is not parent-hash valid.
Status verify_parent_hashes(const PublicTree& tree, const SuiteKdf& kdf, const TreeHashes& hashes);

}  // namespace corvane::mls
