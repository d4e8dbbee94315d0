// The committer's side of TreeKEM: a fresh path, its UpdatePath, and the new trees.
#include <string>
#include <utility>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/treekem/path_secret.h"
#include "mls/treekem/treekem.h"
#include "mls/treekem/treekem_path.h"

namespace corvane::mls {
namespace {

// The fresh secrets of a path: one path secret and key pair per step, and the commit secret.
struct FreshPathKeys {
  // The three lists run in parallel: entry i of each belongs to step i of the filtered direct
  // path.
  std::vector<SecretBytes> path_secrets;
  std::vector<crypto::HpkeKeyPair> key_pairs;
  // These repeat the public halves of `key_pairs` as a plain list, the form in which the parent
  // hash and parent node helpers take them.
  std::vector<Bytes> public_keys;
  SecretBytes commit_secret;
};

Result<FreshPathKeys> fresh_path_keys(const SuiteProvider& suite, size_t steps) {
  FreshPathKeys keys;
  // With no step to give it to, the first path secret still yields a commit secret nobody else
  // needs: a group of one commits too.
  SecretBytes secret = crypto::random_bytes(suite.kdf().hash_size());
  for (size_t i = 0; i < steps; ++i) {
    auto pair = node_key_pair(suite, secret.view());
    if (!pair) return std::unexpected(pair.error());
    auto next = next_path_secret(suite.kdf(), secret.view());
    if (!next) return std::unexpected(next.error());
    keys.public_keys.push_back(pair->public_key);
    keys.key_pairs.push_back(std::move(*pair));
    // Stores the current secret and moves on to the next in one go. For two steps starting from
    // s0, the list ends as s0, s1 and the remaining secret, s2, is the commit secret.
    keys.path_secrets.push_back(std::exchange(secret, std::move(*next)));
  }
  keys.commit_secret = std::move(secret);
  // With no steps the loop never advanced the chain, so one derivation is made here and the commit
  // secret is not the raw random value.
  if (steps == 0) {
    auto commit_secret = next_path_secret(suite.kdf(), keys.commit_secret.view());
    if (!commit_secret) return std::unexpected(commit_secret.error());
    keys.commit_secret = std::move(*commit_secret);
  }
  return keys;
}

Result<LeafNode> signed_leaf(const SuiteProvider& suite, const PathRequest& request, LeafNode leaf,
                             Bytes encryption_key, Bytes parent_hash) {
  auto signature_key = suite.signature_public_key(request.signer);
  if (!signature_key) return std::unexpected(signature_key.error());
  // Receivers verify the signature with the key inside the leaf, so signing with any other key
  // would make a commit they all refuse.
  if (*signature_key != leaf.signature_key)
    return fail(ErrorKind::Misuse, "signature key does not match the new leaf's");
  // The key and the source with its parent hash are part of the signed content, so both must be in
  // place before encoding. The signature itself is filled in last.
  leaf.encryption_key = std::move(encryption_key);
  leaf.source = CommitLeaf{std::move(parent_hash)};
  Writer tbs;
  leaf.encode_tbs(tbs, request.context.group_id, request.sender);
  if (!tbs.ok()) return fail(ErrorKind::Internal, "leaf node is too large to sign");
  auto signature = suite.sign_with_label(request.signer, "LeafNodeTBS", tbs.bytes());
  if (!signature) return std::unexpected(signature.error());
  leaf.signature = std::move(*signature);
  return leaf;
}

// Each step's UpdatePathNode: its key, and its path secret sealed to each of its recipients.
Result<std::vector<UpdatePathNode>> encrypt_path(const SuiteProvider& suite, const PublicTree& merged,
                                                 const std::vector<PathStep>& steps, const FreshPathKeys& keys,
                                                 ByteView context, std::span<const LeafIndex> new_members) {
  std::vector<UpdatePathNode> nodes;
  nodes.reserve(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    UpdatePathNode node{keys.public_keys[i], {}};
    // When all recipients are new members the list is empty, yet the node is still sent with its
    // public key and no ciphertexts: receivers expect one node per step.
    for (const NodeIndex recipient : path_secret_recipients(merged, steps[i].copath_child, new_members)) {
      auto sealed = suite.encrypt_with_label(node_encryption_key(merged, recipient), "UpdatePathNode", context,
                                             keys.path_secrets[i].view());
      if (!sealed) return std::unexpected(sealed.error());
      node.encrypted_path_secret.push_back(
          HpkeCiphertext{std::move(sealed->encapsulated_key), std::move(sealed->ciphertext)});
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

Result<SecretBytes> CreatedPath::path_secret_for(LeafIndex new_member) const {
  // With sender 0 and new member 2 in a tree of four leaves, the shared node is the root, node 3.
  // The secret is cloned because several new members can share the same node.
  const NodeIndex shared = common_ancestor(node_of(new_member), node_of(sender));
  for (const NodePathSecret& entry : path_secrets)
    if (entry.node == shared) return entry.path_secret.clone();
  return fail("the path has no node above both leaf " + std::to_string(new_member.value) + " and the sender");
}

Result<CreatedPath> create_update_path(const PublicTree& tree, const SuiteProvider& suite, const PathRequest& request) {
  if (!tree.contains(request.sender)) return fail(ErrorKind::Misuse, "sender's leaf is outside the tree");
  if (request.context.cipher_suite != suite.suite())
    return fail(ErrorKind::Misuse, "GroupContext is of another cipher suite");
  const LeafNode* current = tree.leaf_node(request.sender);
  // After this check `current` is null only if the request brings its own leaf, so the dereference
  // below is covered.
  if (!request.leaf && current == nullptr)
    return fail(ErrorKind::Misuse, "sender's leaf is blank and no new leaf was given");
  LeafNode leaf = request.leaf ? *request.leaf : *current;

  auto steps = tree.filtered_direct_path(request.sender);
  if (!steps) return std::unexpected(steps.error());
  auto hashes = TreeHashes::compute(tree, suite.kdf());
  if (!hashes) return std::unexpected(hashes.error());
  // The leaf key is generated apart from the path secret chain, so no path secret sent to others
  // leads to it.
  auto leaf_pair = suite.generate_key_pair();
  if (!leaf_pair) return std::unexpected(leaf_pair.error());
  auto keys = fresh_path_keys(suite, steps->size());
  if (!keys) return std::unexpected(keys.error());
  // The order is forced: parent hashes need the path's public keys, the leaf's signature covers
  // its parent hash, and the merged tree needs the signed leaf.
  auto parent_hashes = update_path_parent_hashes(suite.kdf(), *hashes, *steps, keys->public_keys);
  if (!parent_hashes) return std::unexpected(parent_hashes.error());
  auto new_leaf = signed_leaf(suite, request, std::move(leaf), leaf_pair->public_key, parent_hashes->leaf);
  if (!new_leaf) return std::unexpected(new_leaf.error());

  PublicTree merged = tree;
  if (auto done = merged.replace_path(request.sender, *new_leaf, path_parent_nodes(keys->public_keys, *parent_hashes));
      !done)
    return std::unexpected(done.error());
  // Brings the hashes in line with the merged path; the context below takes its tree hash from
  // them.
  if (auto done = hashes->refresh_path(merged, suite.kdf(), request.sender); !done)
    return std::unexpected(done.error());

  GroupContext provisional = request.context;
  // The new tree hash must be set before encoding, because each path secret is encrypted under
  // this context and receivers rebuild it from their own merged tree.
  provisional.tree_hash = crypto::to_bytes(hashes->root());
  auto context = encode_bytes(provisional);
  if (!context) return std::unexpected(context.error());
  auto path_nodes = encrypt_path(suite, merged, *steps, *keys, *context, request.new_members);
  if (!path_nodes) return std::unexpected(path_nodes.error());

  // Starts from the new leaf key alone and gains only the path's keys, so no private key from
  // before the commit is carried over.
  PrivateTree private_tree(request.sender, std::move(leaf_pair->private_key));
  std::vector<NodePathSecret> path_secrets;
  // Moves the key pairs and path secrets out of `keys`, which is possible only now that
  // encrypt_path() has read them. Steps run bottom up, giving `path_secrets` its order.
  for (size_t i = 0; i < steps->size(); ++i) {
    const NodeIndex node = (*steps)[i].node;
    crypto::HpkeKeyPair& pair = keys->key_pairs[i];
    private_tree.set_node_key({node, std::move(pair.public_key), std::move(pair.private_key)});
    path_secrets.push_back({node, std::move(keys->path_secrets[i])});
  }
  return CreatedPath{request.sender,          UpdatePath{std::move(*new_leaf), std::move(*path_nodes)},
                     std::move(merged),       std::move(provisional.tree_hash),
                     std::move(private_tree), std::move(keys->commit_secret),
                     std::move(path_secrets)};
}

}  // namespace corvane::mls
