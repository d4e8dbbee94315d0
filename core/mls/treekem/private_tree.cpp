/*
 * Holds and looks up the private keys one member knows, tying each parent key to the public key it
 * was derived with. Path secrets enter through two calls that share one derivation step, which
 * compares the derived public key with the tree before anything is stored. Storage goes through a
 * sorted insert, and lookup compares the stored public key with the tree again, because the tree
 * can change in between.
 */
#include "mls/treekem/private_tree.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mls/tree/tree_math.h"
#include "mls/treekem/path_secret.h"

namespace corvane::mls {
namespace {

std::string node_name(NodeIndex node) { return "node " + std::to_string(node.value); }

// The key pair of `node` from its path secret, provided the tree holds that public key there.
Result<PrivateTree::NodeKey> derive_node_key(const PublicTree& tree, const SuiteProvider& suite, NodeIndex node,
                                             ByteView path_secret) {
  const ParentNode* parent = tree.parent_node(node);
  if (parent == nullptr) return fail(node_name(node) + " is not a non-blank parent node");
  auto pair = node_key_pair(suite, path_secret);
  if (!pair) return std::unexpected(pair.error());
  // A wrong secret still derives a well-formed key pair, so this comparison is what shows that the
  // secret belongs to this node.
  if (pair->public_key != parent->encryption_key)
    return fail("path secret of " + node_name(node) + " does not give the key the tree holds");
  return PrivateTree::NodeKey{node, std::move(pair->public_key), std::move(pair->private_key)};
}

}  // namespace

PrivateTree PrivateTree::clone() const {
  PrivateTree copy(leaf_, leaf_private_key_.clone());
  // Copying in stored order keeps the clone sorted without going through set_node_key().
  copy.keys_.reserve(keys_.size());
  for (const NodeKey& key : keys_) copy.keys_.push_back(NodeKey{key.node, key.public_key, key.private_key.clone()});
  return copy;
}

std::optional<ByteView> PrivateTree::private_key(const PublicTree& tree, NodeIndex node) const {
  // The leaf key is returned without comparing it with `tree`; only parent keys get that
  // comparison.
  if (node == node_of(leaf_)) return leaf_private_key_.view();
  const ParentNode* parent = tree.parent_node(node);
  if (parent == nullptr) return std::nullopt;
  auto found = std::find_if(keys_.begin(), keys_.end(), [node](const NodeKey& key) { return key.node == node; });
  if (found == keys_.end() || found->public_key != parent->encryption_key) return std::nullopt;
  return found->private_key.view();
}

std::vector<NodeIndex> PrivateTree::parent_nodes() const {
  std::vector<NodeIndex> nodes;
  for (const NodeKey& key : keys_) nodes.push_back(key.node);
  return nodes;
}

Status PrivateTree::add_path_secret(const PublicTree& tree, const SuiteProvider& suite, NodeIndex node,
                                    ByteView path_secret) {
  if (is_leaf(node) || !is_in_subtree(node_of(leaf_), node))
    return fail(node_name(node) + " is not a parent above leaf " + std::to_string(leaf_.value));
  auto key = derive_node_key(tree, suite, node, path_secret);
  if (!key) return std::unexpected(key.error());
  set_node_key(std::move(*key));
  return {};
}

Status PrivateTree::add_path_from(const PublicTree& tree, const SuiteProvider& suite, LeafIndex committer,
                                  ByteView path_secret) {
  if (committer == leaf_) return fail(ErrorKind::Misuse, "a member gets no path secret for its own path");
  auto steps = tree.filtered_direct_path(committer);
  if (!steps) return std::unexpected(steps.error());
  // This is the lowest node whose secret both members may know. With leaf 0 committing and leaf 2
  // joining a tree of four leaves, it is the root, node 3, so derivation starts there and node 1
  // is skipped.
  const NodeIndex shared = common_ancestor(node_of(leaf_), node_of(committer));
  auto start =
      std::find_if(steps->begin(), steps->end(), [shared](const PathStep& step) { return step.node == shared; });
  if (start == steps->end()) return fail("the committer's filtered direct path does not pass " + node_name(shared));

  // Staged: a key that does not match leaves every key as it was.
  std::vector<NodeKey> staged;
  SecretBytes secret(path_secret);
  for (auto step = start; step != steps->end(); ++step) {
    auto key = derive_node_key(tree, suite, step->node, secret.view());
    if (!key) return std::unexpected(key.error());
    staged.push_back(std::move(*key));
    // The last round derives one secret past the top node, which is dropped here: this call yields
    // keys, not the commit secret.
    auto next = next_path_secret(suite.kdf(), secret.view());
    if (!next) return std::unexpected(next.error());
    secret = std::move(*next);
  }
  for (NodeKey& key : staged) set_node_key(std::move(key));
  return {};
}

void PrivateTree::set_node_key(NodeKey key) {
  // Paths run bottom up, which need not be increasing node order: leaf 3 of four has parents 5,
  // then 3. Searching for the position keeps the list sorted, and a second key for a node replaces
  // the first.
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key.node,
                             [](const NodeKey& held, NodeIndex node) { return held.node < node; });
  if (at != keys_.end() && at->node == key.node) {
    *at = std::move(key);
  } else {
    keys_.insert(at, std::move(key));
  }
}

void PrivateTree::prune(const PublicTree& tree) {
  std::erase_if(keys_, [&tree](const NodeKey& key) {
    const ParentNode* parent = tree.parent_node(key.node);
    return parent == nullptr || parent->encryption_key != key.public_key;
  });
}

}  // namespace corvane::mls
