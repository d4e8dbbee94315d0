/*
 * Decides whether a ratchet tree and its contents are acceptable for a group, given the tree hash
 * expected of it. import_tree first builds a PublicTree, which settles the shape, and then passes
 * it to validate_tree, which compares the root hash and runs the content checks in turn, ending at
 * the first failure. The hashes computed for that comparison are used again for the parent hashes,
 * so the tree must stay unchanged throughout. The later checks lean on the shape rules of
 * PublicTree, such as unmerged leaves lying below their parent.
 */
#include "mls/tree/tree_validation.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mls/tree/parent_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

// Passing both ends makes lengths count as well, so a value does not equal a longer one that
// begins with it.
bool byte_equal(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Whether any value appears twice.
bool has_duplicate(std::vector<ByteView> values) {
  // Sorting puts equal values side by side, so comparing neighbours is enough. Only the views
  // move; the keys stay in the tree.
  std::sort(values.begin(), values.end(), std::ranges::lexicographical_compare);
  return std::adjacent_find(values.begin(), values.end(), byte_equal) != values.end();
}

// Encryption keys of leaves and parents go into one list, so a leaf and a parent cannot share one
// either. Signature keys exist only in leaves and are compared among themselves.
Status check_unique_keys(const PublicTree& tree) {
  std::vector<ByteView> encryption_keys;
  std::vector<ByteView> signature_keys;
  for (uint32_t i = 0; i < tree.node_count(); ++i) {
    const Node* node = tree.node(NodeIndex(i));
    if (node == nullptr) continue;
    if (const auto* leaf = std::get_if<LeafNode>(&node->value)) {
      encryption_keys.push_back(leaf->encryption_key);
      signature_keys.push_back(leaf->signature_key);
    } else {
      encryption_keys.push_back(std::get<ParentNode>(node->value).encryption_key);
    }
  }
  if (has_duplicate(std::move(encryption_keys))) return fail("an encryption key appears in two tree nodes");
  if (has_duplicate(std::move(signature_keys))) return fail("a signature key appears in two leaves");
  return {};
}

// Works in two passes, because a member must support types used by members to its right as well.
// If leaf 0 uses type A and leaf 1 type B, both must list A and B.
Status check_credential_support(const PublicTree& tree) {
  std::vector<CredentialType> in_use;
  for (const LeafIndex member : tree.members()) {
    const CredentialType type = tree.leaf_node(member)->credential.type();
    if (std::find(in_use.begin(), in_use.end(), type) == in_use.end()) in_use.push_back(type);
  }
  for (const LeafIndex member : tree.members()) {
    const auto& supported = tree.leaf_node(member)->capabilities.credentials;
    for (const CredentialType type : in_use) {
      if (std::find(supported.begin(), supported.end(), type) == supported.end())
        return fail(leaf_text(member) + " does not support credential type " +
                    std::to_string(static_cast<unsigned>(type)) + ", which another member uses");
    }
  }
  return {};
}

// Only for lists already checked to be in increasing order.
bool lists(const ParentNode& parent, LeafIndex leaf) {
  return std::binary_search(parent.unmerged_leaves.begin(), parent.unmerged_leaves.end(), leaf);
}

Status check_unmerged_leaves(const PublicTree& tree) {
  // Parents sit at odd indices. This pass has to finish for all of them before the next begins,
  // which bisects the lists of other parents: checking node 3 may read node 5, whose index is
  // higher.
  for (uint32_t index = 1; index < tree.node_count(); index += 2) {
    const ParentNode* parent = tree.parent_node(NodeIndex(index));
    if (parent == nullptr) continue;
    const auto& unmerged = parent->unmerged_leaves;
    // Finds any neighbour that is not strictly larger, so 3, 1 fails for its order and 2, 2 as a
    // duplicate.
    if (std::adjacent_find(unmerged.begin(), unmerged.end(), std::greater_equal<>()) != unmerged.end())
      return fail("parent node " + std::to_string(index) + " lists its unmerged leaves out of order");
  }
  for (uint32_t index = 1; index < tree.node_count(); index += 2) {
    const NodeIndex node(index);
    const ParentNode* parent = tree.parent_node(node);
    if (parent == nullptr) continue;
    const std::string where = "parent node " + std::to_string(index);
    for (const LeafIndex leaf : parent->unmerged_leaves) {
      if (tree.leaf_node(leaf) == nullptr) return fail(where + " lists blank " + leaf_text(leaf) + " as unmerged");
      auto path = direct_path(node_of(leaf), tree.leaf_count());
      if (!path) return std::unexpected(path.error());
      // Climbs from the leaf's parent and stops at the listing node. If node 7 lists leaf 0, nodes
      // 1 and 3 must list it too unless they are blank.
      for (const NodeIndex between : *path) {
        if (between == node) break;
        const ParentNode* middle = tree.parent_node(between);
        if (middle != nullptr && !lists(*middle, leaf))
          return fail(leaf_text(leaf) + " is unmerged at " + where + " but not at parent node " +
                      std::to_string(between.value) + " below it");
      }
    }
  }
  return {};
}

}  // namespace

// `leaf_index` must be the leaf's position in the tree, since it goes into the encoding of the
// signed content along with the group id.
Status verify_leaf_node_signature(const SuiteProvider& suite, const LeafNode& leaf, ByteView group_id,
                                  LeafIndex leaf_index) {
  Writer tbs;
  leaf.encode_tbs(tbs, group_id, leaf_index);
  // Checked before verifying, so that a signature is never tested against an incomplete encoding.
  if (!tbs.ok()) return fail("leaf node is too large to verify");
  if (!suite.verify_with_label(leaf.signature_key, "LeafNodeTBS", tbs.bytes(), leaf.signature))
    return fail("signature of " + leaf_text(leaf_index) + " is invalid");
  return {};
}

Status verify_leaf_signatures(const PublicTree& tree, const SuiteProvider& suite, ByteView group_id) {
  // members() yields only occupied leaves, so the pointer is not null. The first bad signature
  // ends the loop.
  for (const LeafIndex member : tree.members())
    if (auto valid = verify_leaf_node_signature(suite, *tree.leaf_node(member), group_id, member); !valid) return valid;
  return {};
}

Status validate_tree(const PublicTree& tree, const SuiteProvider& suite, ByteView group_id, ByteView tree_hash) {
  auto hashes = TreeHashes::compute(tree, suite.kdf());
  if (!hashes) return std::unexpected(hashes.error());
  if (!byte_equal(hashes->root(), tree_hash)) return fail("ratchet tree does not match its tree hash");
  // The cheap checks of the contents first, then the signatures and hash chains over them.
  if (auto valid = check_unmerged_leaves(tree); !valid) return valid;
  // Runs before the signatures, which cost one public key operation per member.
  if (auto valid = check_unique_keys(tree); !valid) return valid;
  if (auto valid = check_credential_support(tree); !valid) return valid;
  if (auto valid = verify_leaf_signatures(tree, suite, group_id); !valid) return valid;
  return verify_parent_hashes(tree, suite.kdf(), *hashes);
}

Result<PublicTree> import_tree(const RatchetTreeNodes& nodes, const SuiteProvider& suite, ByteView group_id,
                               ByteView tree_hash) {
  auto tree = PublicTree::from_nodes(nodes);
  if (!tree) return tree;
  // The tree reaches the caller only after every check has passed; otherwise just the error does.
  if (auto valid = validate_tree(*tree, suite, group_id, tree_hash); !valid) return std::unexpected(valid.error());
  return tree;
}

}  // namespace corvane::mls
