// A joiner's checks of a received tree, one fault at a time, on a hand-built group whose members'
// signature keys let a fault be re-signed so that only the check under test can catch it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mls/tests/tree_test_group.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_validation.h"

namespace corvane::mls {
namespace {

using Nodes = std::vector<NodeSlot>;

LeafNode& leaf_at(Nodes& nodes, uint32_t leaf) { return std::get<LeafNode>(nodes.at(2 * leaf)->value); }
ParentNode& parent_at(Nodes& nodes, uint32_t node) { return std::get<ParentNode>(nodes.at(node)->value); }

// Seven members in eight leaves; leaf 0 and then leaf 4 have committed, so nodes 1, 3, 9, 11 and 7
// hold keys, and leaf 7 is blank below node 11.
class ReceivedTree : public ::testing::Test {
 protected:
  ReceivedTree() : group_(SuiteProvider::of(CipherSuite::X25519Aes128GcmSha256Ed25519).value(), 7) {
    group_.commit(LeafIndex(0));
    group_.commit(LeafIndex(4));
  }

  void resign(Nodes& nodes, uint32_t leaf, uint32_t signer) const {
    test::sign_leaf(group_.suite(), leaf_at(nodes, leaf), group_.member(LeafIndex(signer)).signature_key.view(),
                    group_.context().group_id, LeafIndex(leaf));
  }

  // The tree with one change, checked against its own tree hash (so that only the change is wrong).
  Status validate_changed(const std::function<void(Nodes&)>& change) const {
    RatchetTreeNodes nodes = group_.tree().to_nodes();
    change(nodes.nodes);
    auto tree = PublicTree::from_nodes(nodes);
    if (!tree) return std::unexpected(tree.error());
    auto hash = tree_hash(*tree, group_.suite().kdf());
    if (!hash) return std::unexpected(hash.error());
    return validate_tree(*tree, group_.suite(), group_.context().group_id, *hash);
  }

  test::TreeGroup group_;
};

TEST_F(ReceivedTree, GenuineTreeIsAccepted) {
  EXPECT_EQ(group_.tree().leaf_count(), 8u);
  for (const uint32_t node : {1u, 3u, 7u, 9u, 11u}) EXPECT_FALSE(group_.tree().is_blank(NodeIndex(node))) << node;
  auto valid = validate_changed([](Nodes&) {});
  EXPECT_TRUE(valid) << valid.error().message();
  auto imported =
      import_tree(group_.tree().to_nodes(), group_.suite(), group_.context().group_id, group_.context().tree_hash);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_TRUE(*imported == group_.tree());
}

TEST_F(ReceivedTree, EachFaultIsFound) {
  struct Case {
    const char* name;
    std::function<void(Nodes&)> change;
    const char* why;  // what the refusal is for
  };
  const Case cases[] = {
      {"unmerged leaves out of order",
       [](Nodes& n) {
         parent_at(n, 7).unmerged_leaves = {LeafIndex(6), LeafIndex(2)};
       },
       "out of order"},
      {"unmerged leaf listed twice",
       [](Nodes& n) {
         parent_at(n, 7).unmerged_leaves = {LeafIndex(6), LeafIndex(6)};
       },
       "out of order"},
      {"blank leaf listed as unmerged", [](Nodes& n) { parent_at(n, 11).unmerged_leaves = {LeafIndex(7)}; },
       "lists blank leaf 7"},
      {"unmerged above but not at the parent between",
       [](Nodes& n) { parent_at(n, 7).unmerged_leaves = {LeafIndex(6)}; }, "but not at parent node 11"},
      {"parent key equal to a leaf key",
       [](Nodes& n) { parent_at(n, 9).encryption_key = leaf_at(n, 5).encryption_key; },
       "encryption key appears in two"},
      {"signature key of another member, re-signed",
       [this](Nodes& n) {
         leaf_at(n, 1).signature_key = leaf_at(n, 0).signature_key;
         resign(n, 1, 0);
       },
       "signature key appears in two"},
      {"a member without the credential type in use, re-signed",
       [this](Nodes& n) {
         leaf_at(n, 2).capabilities.credentials = {CredentialType::X509};
         resign(n, 2, 2);
       },
       "leaf 2 does not support credential type 1"},
      {"leaf signature altered", [](Nodes& n) { leaf_at(n, 3).signature[5] ^= 1; }, "signature of leaf 3"},
      {"parent hash field altered", [](Nodes& n) { parent_at(n, 1).parent_hash[0] ^= 1; }, "not parent-hash valid"},
      {"parent key replaced", [](Nodes& n) { parent_at(n, 9).encryption_key.back() ^= 1; },
       "parent node 9 is not parent-hash valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto valid = validate_changed(c.change);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().kind(), ErrorKind::Invalid) << valid.error().message();
  }
}

TEST_F(ReceivedTree, AnotherTreeHashOrGroupIsRefused) {
  auto hash = tree_hash(group_.tree(), group_.suite().kdf());
  ASSERT_TRUE(hash);
  Bytes other_hash = *hash;
  other_hash[0] ^= 1;
  auto wrong_hash = validate_tree(group_.tree(), group_.suite(), group_.context().group_id, other_hash);
  ASSERT_FALSE(wrong_hash);
  EXPECT_EQ(wrong_hash.error().kind(), ErrorKind::Invalid);

  // The committers' leaves bind the group: under another group id their signatures fail.
  const Bytes other_group{1, 2, 3};
  auto wrong_group = validate_tree(group_.tree(), group_.suite(), other_group, *hash);
  ASSERT_FALSE(wrong_group);
  EXPECT_EQ(wrong_group.error().kind(), ErrorKind::Invalid) << wrong_group.error().message();
}

TEST_F(ReceivedTree, ImportRefusesABadShape) {
  RatchetTreeNodes nodes = group_.tree().to_nodes();
  nodes.nodes.emplace_back();  // a trailing blank
  EXPECT_FALSE(import_tree(nodes, group_.suite(), group_.context().group_id, group_.context().tree_hash));
}

}  // namespace
}  // namespace corvane::mls
