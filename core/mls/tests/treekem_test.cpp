// TreeKEM on hand-built groups of both room suites: commits from members across the tree, new
// members joining through the Welcome's path secret, an external joiner's path, the X-Wing sizes,
// and each way a received UpdatePath can be wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/tests/tree_test_group.h"
#include "mls/tree/tree_validation.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

SuiteProvider suite_of(CipherSuite suite) { return SuiteProvider::of(suite).value(); }

// Checks the tree against a hash computed from that same tree, so the hash comparison holds by
// construction and a failure comes from the other checks, such as signatures, parent hashes or
// repeated keys.
void expect_valid_tree(const test::TreeGroup& group) {
  auto hash = tree_hash(group.tree(), group.suite().kdf());
  ASSERT_TRUE(hash);
  auto valid = validate_tree(group.tree(), group.suite(), group.context().group_id, *hash);
  EXPECT_TRUE(valid) << valid.error().message();
}

// Each TEST_P on this fixture runs once per suite listed below, so sizes in those tests are taken
// from the suite's hash_size() rather than written as numbers.
class TreeKemSuites : public ::testing::TestWithParam<CipherSuite> {};

INSTANTIATE_TEST_SUITE_P(RoomSuites, TreeKemSuites,
                         ::testing::Values(CipherSuite::X25519Aes128GcmSha256Ed25519,
                                           CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519));

// The first commit goes over a tree of blank parents (its secrets go to every leaf); the later
// ones over the keys earlier commits set, from both halves of the tree.
TEST_P(TreeKemSuites, EveryMemberReachesTheSameCommitSecret) {
  // Five members leave leaf 4 alone in the right half of an eight-leaf tree. When it commits, the
  // nodes below the root on its side have nobody else under them, so its path has one node, the
  // root 7.
  test::TreeGroup group(suite_of(GetParam()), 5);
  std::vector<Bytes> secrets;
  for (const uint32_t sender : {0u, 3u, 4u, 1u}) {
    SCOPED_TRACE("commit by leaf " + std::to_string(sender));
    auto committed = group.commit(LeafIndex(sender));
    EXPECT_EQ(committed.commit_secret.size(), group.suite().kdf().hash_size());
    secrets.push_back(committed.commit_secret.expose());
    // Checked after each commit because the next one is sealed to these parent keys: a member with
    // a wrong key would otherwise fail one commit later, far from the cause.
    group.expect_members_hold_their_path_keys();
    expect_valid_tree(group);
  }
  // Compares neighbours in the sequence: a commit that changed nothing would repeat the secret
  // before it.
  for (size_t i = 1; i < secrets.size(); ++i) EXPECT_NE(secrets[i], secrets[i - 1]) << "commit " << i;
}

// Members added by the commit get no ciphertext: their Welcome's path secret gives them the keys
// above them, and with those they read the next commit.
TEST_P(TreeKemSuites, NewMembersJoinThroughTheWelcomePathSecret) {
  // Three members fit in four leaves. The first add takes the free leaf 3; the second finds none,
  // so the tree doubles to eight leaves and it gets leaf 4.
  test::TreeGroup group(suite_of(GetParam()), 3);
  group.commit(LeafIndex(0));
  const LeafIndex first = group.add();
  const LeafIndex second = group.add();
  EXPECT_EQ(group.tree().leaf_count(), 8u);

  // No ciphertext of the path opens with a new member's leaf key.
  const CreatedPath path = group.create_path(LeafIndex(1), {first, second});
  // The context must be exactly the one the path was sealed to, including the tree hash after the
  // path is merged. With any other, each decryption below would fail for that reason and say
  // nothing about the new members' keys.
  GroupContext provisional = group.next_context();
  provisional.tree_hash = path.tree_hash;
  const Bytes context = encode_bytes(provisional).value();
  for (const UpdatePathNode& node : path.update_path.nodes)
    for (const HpkeCiphertext& sealed : node.encrypted_path_secret)
      for (const LeafIndex added : {first, second})
        EXPECT_FALSE(group.suite().decrypt_with_label(group.member(added).private_tree.leaf_private_key(),
                                                      "UpdatePathNode", context, sealed.kem_output, sealed.ciphertext))
            << "leaf " << added.value;

  group.commit(LeafIndex(1), {first, second});
  group.expect_members_hold_their_path_keys();
  // Leaf 4 commits with one path node, the root 7, sealed to node 3. Leaf 3 can open it just by
  // holding node 3's private key, which it got from the Welcome's path secret in the commit
  // before.
  group.commit(second);
  group.expect_members_hold_their_path_keys();
  expect_valid_tree(group);
}

// A joiner's external commit: its path starts at a blank leaf, with the leaf it brings.
TEST_P(TreeKemSuites, PathFromABlankLeafWithANewLeaf) {
  // After leaf 0's commit nodes 1 and 3 have keys; removing leaf 2 blanks its path, nodes 5 and 3.
  // The joiner's path therefore sets 5, sealed to leaf 3, and 3, sealed to node 1, whose key
  // leaves 0 and 1 still share.
  test::TreeGroup group(suite_of(GetParam()), 4);
  group.commit(LeafIndex(0));
  group.remove(LeafIndex(2));
  auto joiner = group.new_member();
  // The last field is the leaf to place at the blank position. The signing key has to belong to
  // that leaf, since the group holds no key for leaf 2 any more.
  PathRequest request{LeafIndex(2), joiner.signature_key.view(), group.next_context(), {}, joiner.leaf};
  auto created = create_update_path(group.tree(), group.suite(), request);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->tree.leaf_node(LeafIndex(2))->signature_key, joiner.leaf.signature_key);
  for (const uint32_t member : {0u, 1u, 3u}) {
    SCOPED_TRACE("leaf " + std::to_string(member));
    // Members start from the tree in which leaf 2 is still blank: apply_update_path merges the
    // path itself before decrypting.
    auto applied = apply_update_path(group.tree(), group.member(LeafIndex(member)).private_tree, group.suite(),
                                     LeafIndex(2), created->update_path, group.next_context(), {});
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(applied->commit_secret, created->commit_secret);
  }
}

// A group of one still commits: no path nodes, a commit secret nobody else needs.
TEST_P(TreeKemSuites, LoneMemberCommitsAnEmptyPath) {
  // With one leaf the root is that leaf, so there is no parent node to key and no parent hash to
  // put in the leaf. The commit secret still has its full length.
  test::TreeGroup group(suite_of(GetParam()), 1);
  const CreatedPath path = group.create_path(LeafIndex(0));
  EXPECT_TRUE(path.update_path.nodes.empty());
  EXPECT_EQ(path.commit_secret.size(), group.suite().kdf().hash_size());
  EXPECT_TRUE(std::get<CommitLeaf>(path.update_path.leaf_node.source).parent_hash.empty());
}

// The post-quantum room suite: X-Wing keys (1,216 bytes) on the path and the leaf, X-Wing
// encapsulations (1,120 bytes), and over blank parents exactly one ciphertext per other member.
TEST(TreeKemPostQuantum, FiveMembersDecryptXWingPath) {
  // Leaf 0's path is nodes 1, 3 and 7. With all parents blank they are sealed to leaf 1, to leaves
  // 2 and 3, and to leaf 4, which makes 1 + 2 + 1 = 4 ciphertexts.
  test::TreeGroup group(suite_of(CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519), 5);
  auto committed = group.commit(LeafIndex(0));
  EXPECT_EQ(committed.commit_secret.size(), 48u);
  EXPECT_EQ(committed.path.leaf_node.encryption_key.size(), 1216u);
  size_t ciphertexts = 0;
  for (const UpdatePathNode& node : committed.path.nodes) {
    EXPECT_EQ(node.encryption_key.size(), 1216u);
    for (const HpkeCiphertext& sealed : node.encrypted_path_secret) {
      EXPECT_EQ(sealed.kem_output.size(), 1120u);
      // The plaintext is a path secret of one SHA-384 output, 48 bytes, and AES-GCM appends a
      // 16-byte tag.
      EXPECT_EQ(sealed.ciphertext.size(), 48u + 16u);
      ++ciphertexts;
    }
  }
  EXPECT_EQ(ciphertexts, 4u);
  // Unlike the first commit, this one is sealed to a parent key: leaves 0 to 3 read it through
  // node 3, so X-Wing decryption with a derived node key is covered as well.
  group.commit(LeafIndex(4));
  group.expect_members_hold_their_path_keys();
}

// --- received paths that must be refused -------------------------------------------------------

class BadPaths : public ::testing::Test {
 protected:
  // The two commits key nodes 1, 3 and 5. A path from leaf 1 then has two nodes: node 1, sealed to
  // leaf 0, and node 3, sealed to node 5 for leaves 2 and 3.
  BadPaths() : group_(suite_of(CipherSuite::X25519Aes128GcmSha256Ed25519), 4) {
    group_.commit(LeafIndex(0));
    group_.commit(LeafIndex(3));
  }

  static constexpr LeafIndex kSender{1};

  // Signs with the committer's key whatever index is given. The index is part of what is signed,
  // so a signature made for leaf 2 does not verify at leaf 1, even though the key is right.
  void resign(LeafNode& leaf, LeafIndex index = kSender) const {
    test::sign_leaf(group_.suite(), leaf, group_.member(kSender).signature_key.view(), group_.context().group_id,
                    index);
  }

  // Runs the whole receiving side, merge and decryption, as one member, with no newly added
  // leaves. It is const, so a refused path cannot change the group for the next case.
  Result<AppliedPath> apply_by(LeafIndex member, const UpdatePath& path) const {
    return apply_update_path(group_.tree(), group_.member(member).private_tree, group_.suite(), kSender, path,
                             group_.next_context(), {});
  }

  test::TreeGroup group_;
};

TEST_F(BadPaths, EachFaultIsRefusedByEveryMember) {
  struct Case {
    const char* name;
    std::function<void(UpdatePath&)> change;
    const char* why;  // what the refusal is for
  };
  // Changes to the leaf's signed content are followed by resign where a later check is meant to
  // catch them; otherwise the stale signature alone would be reason enough to refuse.
  const Case cases[] = {
      {"leaf signature altered", [](UpdatePath& p) { p.leaf_node.signature[0] ^= 1; }, "signature of leaf 1"},
      {"leaf signed for another leaf", [this](UpdatePath& p) { resign(p.leaf_node, LeafIndex(2)); },
       "signature of leaf 1"},
      {"leaf source not commit", [](UpdatePath& p) { p.leaf_node.source = UpdateLeaf{}; }, "source commit"},
      {"leaf parent hash altered and re-signed",
       [this](UpdatePath& p) {
         // The leaf has a parent hash to alter because its path is not empty; a lone member's
         // would be empty and index 0 out of range.
         std::get<CommitLeaf>(p.leaf_node.source).parent_hash[0] ^= 1;
         resign(p.leaf_node);
       },
       "parent hash of the committer's leaf"},
      {"path key replaced",
       [this](UpdatePath& p) { p.nodes[0].encryption_key = group_.suite().generate_key_pair()->public_key; },
       "parent hash of the committer's leaf"},
      {"path node dropped", [](UpdatePath& p) { p.nodes.pop_back(); }, "nodes for a filtered direct path"},
      {"leaf key of another member, re-signed",
       [this](UpdatePath& p) {
         // Taken from leaf 2, which is off the committer's path and so keeps this key in the
         // merged tree, where it would then stand twice.
         p.leaf_node.encryption_key = group_.tree().leaf_node(LeafIndex(2))->encryption_key;
         resign(p.leaf_node);
       },
       "reuses a key"},
      {"path key repeated", [](UpdatePath& p) { p.nodes[1].encryption_key = p.nodes[0].encryption_key; },
       "same key twice"},
      {"path key too short", [](UpdatePath& p) { p.nodes[0].encryption_key.pop_back(); }, "wrong length"},
      {"ciphertext missing", [](UpdatePath& p) { p.nodes.back().encrypted_path_secret.pop_back(); }, "ciphertexts for"},
      {"ciphertext added",
       [](UpdatePath& p) { p.nodes[0].encrypted_path_secret.push_back(p.nodes[0].encrypted_path_secret[0]); },
       "ciphertexts for"},
      {"ciphertexts altered",
       [](UpdatePath& p) {
         // Each member opens just one ciphertext: leaf 0 the one at node 1, leaves 2 and 3 the one
         // at node 3. All are altered because the loop below expects every member to refuse.
         for (auto& node : p.nodes)
           for (auto& sealed : node.encrypted_path_secret) sealed.ciphertext[0] ^= 1;
       },
       "HPKE decryption failed"},
  };
  const CreatedPath genuine = group_.create_path(kSender);
  // The cases index nodes[1] and drop the last node, so the count is settled before any change
  // runs.
  ASSERT_EQ(genuine.update_path.nodes.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps faults from piling up and leaves the genuine path for the
    // final check.
    UpdatePath path = genuine.update_path;
    c.change(path);
    for (const uint32_t member : {0u, 2u, 3u}) {
      auto applied = apply_by(LeafIndex(member), path);
      ASSERT_FALSE(applied) << "leaf " << member << " accepted it";
      // Invalid blames the received data; Misuse, expected in the tests further down, blames the
      // caller's own arguments.
      EXPECT_EQ(applied.error().kind(), ErrorKind::Invalid) << "leaf " << member << ": " << applied.error().message();
    }
  }
  // Nothing the refusals touched: the genuine path still applies for everyone.
  for (const uint32_t member : {0u, 2u, 3u}) {
    // Also shows that the path was good to begin with, so the refusals above came from the
    // changes.
    auto applied = apply_by(LeafIndex(member), genuine.update_path);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(applied->commit_secret, genuine.commit_secret);
  }
}

// The path secrets are sealed to the provisional GroupContext: another context does not open them.
TEST_F(BadPaths, AnotherGroupContextDoesNotDecrypt) {
  const CreatedPath genuine = group_.create_path(kSender);
  GroupContext other = group_.next_context();
  // Just the epoch differs. Merging takes no more of the context than the group id, so the path
  // still merges and the refusal comes from decryption.
  other.epoch = Epoch(other.epoch.value + 1);
  auto applied = apply_update_path(group_.tree(), group_.member(LeafIndex(2)).private_tree, group_.suite(), kSender,
                                   genuine.update_path, other, {});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().kind(), ErrorKind::Invalid) << applied.error().message();
}

TEST_F(BadPaths, SenderAndNewMembersDoNotDecrypt) {
  const CreatedPath genuine = group_.create_path(kSender);
  auto merged =
      merge_update_path(group_.tree(), group_.suite(), kSender, genuine.update_path, group_.context().group_id);
  ASSERT_TRUE(merged);
  GroupContext context = group_.next_context();
  // decrypt_update_path uses the context as given, so the caller fills in the merged tree's hash;
  // without it the refusals below would have a second possible cause.
  context.tree_hash = merged->tree_hash;
  auto own = decrypt_update_path(merged->tree, group_.member(kSender).private_tree, group_.suite(), kSender,
                                 genuine.update_path, context, {});
  EXPECT_FALSE(own);
  // Leaf 2 is an old member that holds node 5's key and could open the path. Listing it as added
  // is what makes the call refuse.
  const std::vector<LeafIndex> added{LeafIndex(2)};
  auto fresh = decrypt_update_path(merged->tree, group_.member(LeafIndex(2)).private_tree, group_.suite(), kSender,
                                   genuine.update_path, context, added);
  EXPECT_FALSE(fresh);
  // The tree has four leaves, 0 to 3, so leaf 9 lies outside it.
  auto outside =
      merge_update_path(group_.tree(), group_.suite(), LeafIndex(9), genuine.update_path, group_.context().group_id);
  EXPECT_FALSE(outside);
}

// Decrypting is for the tree the path was merged into: the keys it derives must be the tree's.
TEST_F(BadPaths, DecryptNeedsTheMergedTree) {
  const CreatedPath genuine = group_.create_path(kSender);
  GroupContext context = group_.next_context();
  context.tree_hash = genuine.tree_hash;
  // The context is the right one and the path opens, but the key derived for node 3 does not match
  // the old key in this tree. The wrong tree came from the caller, hence Misuse.
  auto unmerged = decrypt_update_path(group_.tree(), group_.member(LeafIndex(2)).private_tree, group_.suite(), kSender,
                                      genuine.update_path, context, {});
  ASSERT_FALSE(unmerged);
  EXPECT_EQ(unmerged.error().kind(), ErrorKind::Misuse) << unmerged.error().message();
  auto merged = decrypt_update_path(genuine.tree, group_.member(LeafIndex(2)).private_tree, group_.suite(), kSender,
                                    genuine.update_path, context, {});
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->commit_secret, genuine.commit_secret);
  // Node 3 is the lowest node above both leaf 1 and leaf 2, and so the one whose path secret leaf
  // 2 decrypts.
  EXPECT_EQ(merged->node, NodeIndex(3));
}

TEST_F(BadPaths, CreateRefusesAForeignKeyAnotherSuiteAndABlankSender) {
  // The key is genuine but belongs to leaf 2; a leaf 1 signed with it would be refused by every
  // receiver, so creation has to stop here.
  PathRequest request{kSender, group_.member(LeafIndex(2)).signature_key.view(), group_.next_context(), {}, {}};
  auto foreign = create_update_path(group_.tree(), group_.suite(), request);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), ErrorKind::Misuse);

  request = PathRequest{kSender, group_.member(kSender).signature_key.view(), group_.next_context(), {}, {}};
  request.context.cipher_suite = CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519;
  auto other_suite = create_update_path(group_.tree(), group_.suite(), request);
  ASSERT_FALSE(other_suite);
  EXPECT_EQ(other_suite.error().kind(), ErrorKind::Misuse);

  group_.remove(LeafIndex(2));
  // A blank leaf can be a sender just when the request brings a leaf for it, as in
  // PathFromABlankLeafWithANewLeaf. Here the last field is empty.
  request = PathRequest{LeafIndex(2), group_.member(kSender).signature_key.view(), group_.next_context(), {}, {}};
  auto blank = create_update_path(group_.tree(), group_.suite(), request);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind(), ErrorKind::Misuse);
}

// --- the private tree ---------------------------------------------------------------------------

// Keys of nodes another commit re-keyed are never handed out, and prune drops them.
TEST(PrivateTree, StaleKeysAreNeitherUsedNorKept) {
  test::TreeGroup group(suite_of(CipherSuite::X25519Aes128GcmSha256Ed25519), 4);
  group.commit(LeafIndex(0));
  // A clone stays at this epoch while the group goes on and updates the member's own private tree.
  const PrivateTree before = group.member(LeafIndex(1)).private_tree.clone();
  EXPECT_EQ(before.parent_nodes(), (std::vector<NodeIndex>{NodeIndex(1), NodeIndex(3)}));
  group.commit(LeafIndex(2));  // re-keys nodes 5 and 3
  // Leaf 2's path is nodes 5 and 3, so node 1 keeps its key and the old private key still fits it.
  // Node 3 has a new public key, and the stale private key must be withheld.
  EXPECT_TRUE(before.private_key(group.tree(), NodeIndex(1)).has_value());
  EXPECT_FALSE(before.private_key(group.tree(), NodeIndex(3)).has_value());
  PrivateTree pruned = before.clone();
  pruned.prune(group.tree());
  EXPECT_EQ(pruned.parent_nodes(), std::vector<NodeIndex>{NodeIndex(1)});
}

TEST(PrivateTree, PathSecretsOnlyForItsOwnMatchingNodes) {
  test::TreeGroup group(suite_of(CipherSuite::X25519Aes128GcmSha256Ed25519), 4);
  const CreatedPath path = group.create_path(LeafIndex(0));
  ASSERT_EQ(path.path_secrets.size(), 2u);  // nodes 1 and 3
  const NodePathSecret& node1 = path.path_secrets[0];
  const NodePathSecret& node3 = path.path_secrets[1];
  ASSERT_EQ(node1.node, NodeIndex(1));

  // The leaf key is filler. Adding a path secret does not depend on it, as the accepted call at
  // the end shows.
  PrivateTree far(LeafIndex(3), SecretBytes(Bytes(32, 1)));
  EXPECT_FALSE(far.add_path_secret(path.tree, group.suite(), NodeIndex(1), node1.path_secret.view()))
      << "node 1 is not above leaf 3";
  EXPECT_FALSE(far.add_path_secret(path.tree, group.suite(), NodeIndex(6), node1.path_secret.view())) << "a leaf";
  EXPECT_FALSE(far.add_path_secret(path.tree, group.suite(), NodeIndex(3), node1.path_secret.view()))
      << "another node's secret";
  EXPECT_FALSE(far.add_path_secret(group.tree(), group.suite(), NodeIndex(3), node3.path_secret.view()))
      << "blank before the path is merged";
  // A refused secret must leave nothing behind, or a later lookup could find a key that does not
  // belong to the tree.
  EXPECT_TRUE(far.parent_nodes().empty());
  // The same secret that was refused against the unmerged tree is accepted once node 3 has its
  // key.
  EXPECT_TRUE(far.add_path_secret(path.tree, group.suite(), NodeIndex(3), node3.path_secret.view()));
  EXPECT_EQ(far.parent_nodes(), std::vector<NodeIndex>{NodeIndex(3)});
}

// The Welcome's path secret is that of the lowest node above both the new member and the sender.
TEST(CreatedPath, PathSecretForANewMemberIsAtTheCommonAncestor) {
  test::TreeGroup group(suite_of(CipherSuite::X25519Aes128GcmSha256Ed25519), 8);
  const CreatedPath path = group.create_path(LeafIndex(2));
  ASSERT_EQ(path.path_secrets.size(), 3u);  // nodes 5, 3, 7
  // The second number is a position in path_secrets, not a node index. From sender 2, leaf 3 meets
  // the path at node 5 (position 0), leaves 0 and 1 at node 3 (position 1), and leaf 6 at the root
  // 7 (position 2).
  for (const auto& [leaf, node] : {std::pair{3u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{6u, 2u}}) {
    auto secret = path.path_secret_for(LeafIndex(leaf));
    ASSERT_TRUE(secret) << "leaf " << leaf;
    EXPECT_EQ(*secret, path.path_secrets[node].path_secret) << "leaf " << leaf;
  }
}

}  // namespace
}  // namespace corvane::mls
