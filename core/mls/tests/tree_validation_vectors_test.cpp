// The public tree against the interop tree-validation and tree-operations vectors: resolutions,
// tree hashes, parent hashes, leaf signatures, the extension encoding, and the proposals' changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mls/messages/proposals.h"
#include "mls/tests/tree_vectors.h"
#include "mls/tree/parent_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_validation.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

// Compares each node's resolution with the vector as an ordered list, so the right nodes in
// another order fail too. The ASSERT on the size leaves this helper before the loop can index past
// the end of a shorter list.
void check_resolutions(const PublicTree& tree, const json& entry) {
  const json& resolutions = entry.at("resolutions");
  ASSERT_EQ(resolutions.size(), tree.node_count()) << "field resolutions: one per node";
  for (uint32_t i = 0; i < tree.node_count(); ++i) {
    std::vector<uint32_t> got;
    for (const NodeIndex node : tree.resolution(NodeIndex(i))) got.push_back(node.value);
    EXPECT_EQ(got, resolutions[i].get<std::vector<uint32_t>>()) << "field resolutions[" << i << "]";
  }
}

void check_tree_hashes(const PublicTree& tree, const SuiteKdf& kdf, const json& entry) {
  const json& expected = entry.at("tree_hashes");
  ASSERT_EQ(expected.size(), tree.node_count()) << "field tree_hashes: one per node";
  // One computation yields the hash of each node, and all are compared, since a wrong root alone
  // would not show in which subtree the difference starts.
  auto hashes = TreeHashes::compute(tree, kdf);
  ASSERT_TRUE(hashes) << hashes.error().message();
  for (uint32_t i = 0; i < tree.node_count(); ++i)
    EXPECT_EQ(testing::to_hex(hashes->at(NodeIndex(i))), expected[i].get<std::string>())
        << "field tree_hashes[" << i << "]";
}

TEST(TreeValidationVectors, ResolutionsHashesParentHashesAndSignatures) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "tree-validation", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const auto suite = test::case_suite(cases[i]);
      if (!suite) {
        count.skipped();
        continue;
      }
      const auto tree = test::tree_field(cases[i], "tree");
      ASSERT_TRUE(tree);
      // Compared with the vector's own hex text, so encoding the tree again must give back the
      // input byte for byte, not merely something that decodes to an equal tree.
      EXPECT_EQ(testing::to_hex(test::tree_bytes(*tree)), cases[i].at("tree").get<std::string>())
          << "field tree: the extension form does not round-trip";
      check_resolutions(*tree, cases[i]);
      check_tree_hashes(*tree, suite->kdf(), cases[i]);

      // The parent hash check works from these tree hashes, the same values check_tree_hashes
      // compares with the vector. Running the parent hash and signature checks apart from
      // validate_tree gives each failure its own message.
      auto hashes = TreeHashes::compute(*tree, suite->kdf());
      ASSERT_TRUE(hashes);
      auto parent_hashes = verify_parent_hashes(*tree, suite->kdf(), *hashes);
      EXPECT_TRUE(parent_hashes) << parent_hashes.error().message();
      const Bytes group_id = field(cases[i], "group_id");
      auto signatures = verify_leaf_signatures(*tree, *suite, group_id);
      EXPECT_TRUE(signatures) << signatures.error().message();
      // The expected hash passed here is this tree's own root, so this call cannot notice a wrong
      // tree hash; the comparison in check_tree_hashes does that.
      auto valid = validate_tree(*tree, *suite, group_id, hashes->root());
      EXPECT_TRUE(valid) << valid.error().message();
      count.checked();
    }
  }
}

// Applies a proposal the way a commit does, to a copy.
Status apply_proposal(PublicTree& tree, const Proposal& proposal, LeafIndex sender) {
  // The sender matters just for Update, which replaces the sender's own leaf. Remove names its
  // leaf itself, and add_leaf is given no position because the tree chooses it.
  if (const auto* add = std::get_if<Add>(&proposal.value)) {
    // A successful add_leaf carries a value that Status has no room for, so the error alone is
    // passed on.
    auto added = tree.add_leaf(add->key_package.leaf_node);
    if (!added) return std::unexpected(added.error());
    return {};
  }
  if (const auto* update = std::get_if<Update>(&proposal.value)) return tree.update_leaf(sender, update->leaf_node);
  if (const auto* remove = std::get_if<Remove>(&proposal.value)) return tree.remove_leaf(remove->removed);
  return fail("not a tree proposal");
}

TEST(TreeOperationsVectors, ProposalsChangeTheTreeAsExpected) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "tree-operations", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const auto suite = test::case_suite(cases[i]);
      if (!suite) {
        count.skipped();
        continue;
      }
      auto tree = test::tree_field(cases[i], "tree_before");
      ASSERT_TRUE(tree);
      // Has to be taken before apply_proposal, which changes this same tree in place. A mismatch
      // here points at reading the case, not at the proposal.
      auto before = tree_hash(*tree, suite->kdf());
      ASSERT_TRUE(before);
      expect_field(*before, cases[i], "tree_hash_before");

      const Bytes proposal_bytes = field(cases[i], "proposal");
      auto proposal = decode_bytes<Proposal>(proposal_bytes);
      ASSERT_TRUE(proposal) << "field proposal: " << proposal.error().message();
      const LeafIndex sender(cases[i].at("proposal_sender").get<uint32_t>());
      auto applied = apply_proposal(*tree, *proposal, sender);
      ASSERT_TRUE(applied) << applied.error().message();

      // The encoding is compared as well as the hash, so that a wrong node shows in the bytes and
      // an error in the hashing shows apart from it.
      expect_field(test::tree_bytes(*tree), cases[i], "tree_after");
      auto after = tree_hash(*tree, suite->kdf());
      ASSERT_TRUE(after);
      expect_field(*after, cases[i], "tree_hash_after");
      count.checked();
    }
  }
}

}  // namespace
}  // namespace corvane::mls
