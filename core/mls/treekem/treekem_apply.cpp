// The receiving side of TreeKEM: checking and merging another member's UpdatePath, and decrypting
// the part of it meant for this member.
#include <algorithm>
#include <string>
#include <utility>

#include "mls/codec/fields.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/tree_validation.h"
#include "mls/treekem/path_secret.h"
#include "mls/treekem/treekem.h"
#include "mls/treekem/treekem_path.h"

namespace corvane::mls {
namespace {

// Every key of the path has the suite's length, and none is already in the tree or twice in the
// path: a reused key would let its old holders read what is sealed to it.
Status check_new_keys(const PublicTree& tree, const SuiteProvider& suite, const UpdatePath& path) {
  // The leaf's key goes in with the path's, so a leaf key repeated in a path node is caught too.
  // These are views into `path`, which outlives them.
  std::vector<ByteView> fresh{path.leaf_node.encryption_key};
  for (const UpdatePathNode& node : path.nodes) fresh.push_back(node.encryption_key);
  for (const ByteView key : fresh)
    if (key.size() != suite.hpke_public_key_size()) return fail("UpdatePath holds a key of the wrong length");

  std::vector<ByteView> known;
  // The scan covers the tree before the merge, so the sender's current leaf key counts as known
  // and a commit that keeps it is refused. Nodes that yield an empty key are passed over.
  for (uint32_t i = 0; i < tree.node_count(); ++i) {
    const ByteView key = node_encryption_key(tree, NodeIndex(i));
    if (!key.empty()) known.push_back(key);
  }
  std::sort(known.begin(), known.end(), std::ranges::lexicographical_compare);
  std::sort(fresh.begin(), fresh.end(), std::ranges::lexicographical_compare);
  // After sorting, equal keys are neighbours, and a strict "less than" between neighbours fails
  // only when they are equal. For sorted keys a, b, b, the third is compared with the second and
  // refused.
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (std::binary_search(known.begin(), known.end(), fresh[i], std::ranges::lexicographical_compare))
      return fail("UpdatePath reuses a key already in the tree");
    if (i > 0 && !std::ranges::lexicographical_compare(fresh[i - 1], fresh[i]))
      return fail("UpdatePath uses the same key twice");
  }
  return {};
}

// The index in `steps` of the step whose copath child holds `member`.
std::optional<size_t> step_above(const std::vector<PathStep>& steps, LeafIndex member) {
  // Copath children cover disjoint subtrees, so at most one step matches. With leaf 0 sending in a
  // full tree of four, the steps are node 1 (copath child 2) and node 3 (copath child 5); leaf 3,
  // at node 6, lies under 5 and gives index 1.
  for (size_t i = 0; i < steps.size(); ++i)
    if (is_in_subtree(node_of(member), steps[i].copath_child)) return i;
  return std::nullopt;
}

}  // namespace

Result<MergedPath> merge_update_path(const PublicTree& tree, const SuiteProvider& suite, LeafIndex sender,
                                     const UpdatePath& path, ByteView group_id) {
  if (!tree.contains(sender)) return fail("sender's leaf is outside the tree");
  // The parent hash is later read with std::get<CommitLeaf>, which throws on another alternative,
  // so the source is settled first.
  if (path.leaf_node.leaf_node_source() != LeafNodeSource::Commit)
    return fail("UpdatePath leaf node must have source commit");
  // The signed content includes the leaf's parent hash. Once that hash is matched below against
  // the one computed from the path's keys, the signature covers those keys as well.
  if (auto signed_ok = verify_leaf_node_signature(suite, path.leaf_node, group_id, sender); !signed_ok)
    return std::unexpected(signed_ok.error());
  auto steps = tree.filtered_direct_path(sender);
  if (!steps) return std::unexpected(steps.error());
  // Keys and steps are paired by index from here on, so the counts must agree before any hash is
  // computed.
  if (path.nodes.size() != steps->size())
    return fail("UpdatePath has " + std::to_string(path.nodes.size()) + " nodes for a filtered direct path of " +
                std::to_string(steps->size()));
  if (auto fresh = check_new_keys(tree, suite, path); !fresh) return std::unexpected(fresh.error());

  std::vector<Bytes> keys;
  keys.reserve(path.nodes.size());
  for (const UpdatePathNode& node : path.nodes) keys.push_back(node.encryption_key);
  // The hashes come from the tree before the merge. The path's parent hashes need the copath
  // subtrees' hashes, which replacing the sender's path does not alter.
  auto hashes = TreeHashes::compute(tree, suite.kdf());
  if (!hashes) return std::unexpected(hashes.error());
  auto parent_hashes = update_path_parent_hashes(suite.kdf(), *hashes, *steps, keys);
  if (!parent_hashes) return std::unexpected(parent_hashes.error());
  if (std::get<CommitLeaf>(path.leaf_node.source).parent_hash != parent_hashes->leaf)
    return fail("parent hash of the committer's leaf does not match its path");

  // The merge works on a copy, so a failure further down leaves the caller's tree untouched.
  PublicTree merged = tree;
  if (auto done = merged.replace_path(sender, path.leaf_node, path_parent_nodes(keys, *parent_hashes)); !done)
    return std::unexpected(done.error());
  // Only the sender's leaf and the nodes above it changed, so the hashes computed earlier are
  // reused for the rest. This must follow replace_path(), or the root hash would describe the old
  // tree.
  if (auto done = hashes->refresh_path(merged, suite.kdf(), sender); !done) return std::unexpected(done.error());
  Bytes root_hash = crypto::to_bytes(hashes->root());
  return MergedPath{std::move(merged), std::move(root_hash)};
}

Result<DecryptedPath> decrypt_update_path(const PublicTree& merged_tree, const PrivateTree& own,
                                          const SuiteProvider& suite, LeafIndex sender, const UpdatePath& path,
                                          const GroupContext& provisional_context,
                                          std::span<const LeafIndex> new_members) {
  const LeafIndex me = own.leaf();
  if (me == sender) return fail(ErrorKind::Misuse, "a member does not decrypt its own UpdatePath");
  if (std::find(new_members.begin(), new_members.end(), me) != new_members.end()) {
    return fail(ErrorKind::Misuse, "a new member gets its path secret from the Welcome");
  }
  if (provisional_context.cipher_suite != suite.suite()) return fail("GroupContext is of another cipher suite");
  // The merge leaves the copath subtrees alone, so the merged tree gives the same filtered path as
  // the one the sender used.
  auto steps = merged_tree.filtered_direct_path(sender);
  if (!steps) return std::unexpected(steps.error());
  if (path.nodes.size() != steps->size()) return fail("UpdatePath does not fit the sender's filtered direct path");
  // Without this comparison, an unmerged tree would surface later as a ciphertext that does not
  // open, hiding the caller's mistake.
  for (size_t i = 0; i < steps->size(); ++i) {
    const ParentNode* merged = merged_tree.parent_node((*steps)[i].node);
    if (merged == nullptr || merged->encryption_key != path.nodes[i].encryption_key) {
      return fail(ErrorKind::Misuse, "tree does not hold this UpdatePath's keys: merge it first");
    }
  }

  // Every step must carry one ciphertext per recipient, not only the step this member reads.
  std::vector<std::vector<NodeIndex>> recipients;
  for (size_t i = 0; i < steps->size(); ++i) {
    // The order of this list matters as much as its length: a recipient's position is also the
    // position of its ciphertext, so sender and receiver must build the list the same way.
    recipients.push_back(path_secret_recipients(merged_tree, (*steps)[i].copath_child, new_members));
    if (recipients.back().size() != path.nodes[i].encrypted_path_secret.size())
      return fail("UpdatePath node " + std::to_string(i) + " has " +
                  std::to_string(path.nodes[i].encrypted_path_secret.size()) + " ciphertexts for " +
                  std::to_string(recipients.back().size()) + " recipients");
  }

  auto first = step_above(*steps, me);
  if (!first) return fail("UpdatePath has no node above leaf " + std::to_string(me.value));
  const std::vector<NodeIndex>& readers = recipients[*first];
  size_t slot = readers.size();
  std::optional<ByteView> private_key;
  // The loop condition is tested before the next round, so `slot` stays at the entry whose key was
  // found: a key found at index 1 leaves `slot` at 1. The entry may be this member's own leaf or a
  // parent whose key it holds. If nothing is found, `slot` is not used.
  for (size_t i = 0; i < readers.size() && !private_key; ++i) {
    private_key = own.private_key(merged_tree, readers[i]);
    slot = i;
  }
  if (!private_key) return fail("no key of this member can open its part of the UpdatePath");

  // The encoding must equal the sender's byte for byte, tree hash included, since the ciphertext
  // is bound to it and would not open under another context.
  auto context = encode_bytes(provisional_context);
  if (!context) return std::unexpected(context.error());
  const HpkeCiphertext& sealed = path.nodes[*first].encrypted_path_secret[slot];
  auto path_secret =
      suite.decrypt_with_label(*private_key, "UpdatePathNode", *context, sealed.kem_output, sealed.ciphertext);
  if (!path_secret) return std::unexpected(path_secret.error());

  // Staged on a copy: the member's own tree stays as it was when a derived key does not match.
  PrivateTree updated = own.clone();
  // Pruning against the merged tree drops the old keys of nodes that the commit blanked or
  // re-keyed, while keys still matching the tree are kept.
  updated.prune(merged_tree);
  // The secret is cloned because the decrypted one is returned as it is, while this copy advances
  // along the chain.
  SecretBytes secret = path_secret->clone();
  // Nodes below `first` are not above this member and stay unknown to it. With three steps and
  // `first` at 1, nodes 1 and 2 of the path are derived and checked, and the secret left after the
  // last round is the commit secret.
  for (size_t i = *first; i < steps->size(); ++i) {
    auto pair = node_key_pair(suite, secret.view());
    if (!pair) return std::unexpected(pair.error());
    if (pair->public_key != path.nodes[i].encryption_key)
      return fail("path secret does not give the key of UpdatePath node " + std::to_string(i));
    auto next = next_path_secret(suite.kdf(), secret.view());
    if (!next) return std::unexpected(next.error());
    updated.set_node_key({(*steps)[i].node, std::move(pair->public_key), std::move(pair->private_key)});
    secret = std::move(*next);
  }
  return DecryptedPath{std::move(updated), (*steps)[*first].node, std::move(*path_secret), std::move(secret)};
}

Result<AppliedPath> apply_update_path(const PublicTree& tree, const PrivateTree& own, const SuiteProvider& suite,
                                      LeafIndex sender, const UpdatePath& path, GroupContext context,
                                      std::span<const LeafIndex> new_members) {
  // The merge comes first because the ciphertexts are bound to the merged tree's hash, which is
  // known only afterwards. `context` is this call's own copy, so setting its hash does not reach
  // the caller.
  auto merged = merge_update_path(tree, suite, sender, path, context.group_id);
  if (!merged) return std::unexpected(merged.error());
  context.tree_hash = merged->tree_hash;
  auto decrypted = decrypt_update_path(merged->tree, own, suite, sender, path, context, new_members);
  if (!decrypted) return std::unexpected(decrypted.error());
  return AppliedPath{std::move(merged->tree), std::move(merged->tree_hash), std::move(decrypted->private_tree),
                     std::move(decrypted->commit_secret)};
}

}  // namespace corvane::mls
