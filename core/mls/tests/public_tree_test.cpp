// The public tree's shape rules, its resolutions and filtered direct paths on the RFC's example
// trees, and what Add, Update and Remove do to it, on hand-drawn trees of unsigned nodes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mls/tree/public_tree.h"

namespace corvane::mls {
namespace {

using Nodes = std::vector<NodeSlot>;

// Nodes told apart by their keys; signatures play no part in the tree's shape.
Node leaf(uint8_t id) {
  // One id fixes the whole leaf. `leaf(1)` has 32 bytes of 0x01 as its encryption key, 32 bytes of
  // 0x81 as its signature key and a one-byte identity, so two calls with the same id give equal
  // leaves. The find_leaf checks depend on that.
  LeafNode node;
  node.encryption_key = Bytes(32, id);
  node.signature_key = Bytes(32, static_cast<uint8_t>(id + 0x80));
  node.credential = Credential::basic(Bytes{id});
  return Node{node};
}

// The list of unmerged leaves goes in as given, neither sorted nor checked, so that a case can
// hand from_nodes a list it must refuse.
Node parent(uint8_t id, std::vector<LeafIndex> unmerged = {}) {
  return Node{ParentNode{Bytes(32, id), Bytes{}, std::move(unmerged)}};
}

// An empty slot is how a node list writes a blank node.
const std::optional<Node> kBlank;

// ASSERT macros need a function that returns void, so a refusal is only recorded here. The
// one-leaf fallback lets the calling test run on to its end without reading the value of a failed
// result.
PublicTree tree_of(Nodes nodes) {
  auto tree = PublicTree::from_nodes(RatchetTreeNodes{std::move(nodes)});
  EXPECT_TRUE(tree) << tree.error().message();
  return tree.value_or(PublicTree::with_creator(LeafNode{}));
}

// Unwraps the indices, keeping their order, so that an expected resolution can be written as plain
// numbers.
std::vector<uint32_t> values(const std::vector<NodeIndex>& nodes) {
  std::vector<uint32_t> out;
  for (const NodeIndex node : nodes) out.push_back(node.value);
  return out;
}

// Gives the parents that stay on the leaf's path, from the lowest up to the root, without their
// copath children. A refusal records a failure and gives an empty list.
std::vector<uint32_t> path_nodes(const PublicTree& tree, uint32_t leaf) {
  auto steps = tree.filtered_direct_path(LeafIndex(leaf));
  EXPECT_TRUE(steps) << steps.error().message();
  std::vector<uint32_t> out;
  for (const PathStep& step : steps.value_or(std::vector<PathStep>{})) out.push_back(step.node.value);
  return out;
}

TEST(PublicTree, FromNodesRefusesBadShapes) {
  struct Case {
    const char* name;
    Nodes nodes;
    const char* why;  // what the refusal is for
  };
  // Even positions hold leaves and odd ones parents. The last two cases differ in where leaf 2 is
  // missing: three nodes hold only leaves 0 and 1, while in five nodes leaf 2 exists at node 4 but
  // node 1 spans just nodes 0 to 2.
  const Case cases[] = {
      {"no nodes", {}, "empty"},
      {"trailing blank", {leaf(1), kBlank, kBlank}, "ends in a blank"},
      {"leaf at a parent position", {leaf(1), leaf(2), leaf(3)}, "node 1 is a leaf node at a parent position"},
      {"parent at a leaf position", {parent(1)}, "node 0 is a parent node at a leaf position"},
      {"unmerged leaf outside the tree", {leaf(1), parent(2, {LeafIndex(2)}), leaf(3)}, "not below it"},
      {"unmerged leaf beside the parent",
       {leaf(1), parent(2, {LeafIndex(2)}), leaf(3), kBlank, leaf(4)},
       "node 1 lists unmerged leaf 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = PublicTree::from_nodes(RatchetTreeNodes{c.nodes});
    // The error may only be read from a refused result, so an accepted shape ends the test here.
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().kind(), ErrorKind::Invalid) << tree.error().message();
  }
}

// The extension leaves out trailing blanks; the tree puts back the fewest that make it full.
TEST(PublicTree, PadsToAFullTreeAndLeavesTrailingBlanksOutAgain) {
  // Node 4 is leaf 2, so three leaves are in use. The next full tree has 4 leaves and 2 * 4 - 1 =
  // 7 nodes, which adds blank nodes 5 and 6.
  const Nodes listed{leaf(1), parent(2), leaf(3), kBlank, leaf(5)};
  const PublicTree tree = tree_of(listed);
  EXPECT_EQ(tree.leaf_count(), 4u);
  EXPECT_EQ(tree.node_count(), 7u);
  EXPECT_EQ(tree.root(), NodeIndex(3));
  EXPECT_TRUE(tree.is_blank(NodeIndex(6)));
  EXPECT_EQ(tree.leaf_node(LeafIndex(3)), nullptr);
  // Only the blanks after the last set node are dropped. Node 3 is blank too, but it stays in the
  // list because node 4 follows it.
  EXPECT_EQ(tree.to_nodes().nodes, listed);
  EXPECT_EQ(tree.members(), (std::vector<LeafIndex>{LeafIndex(0), LeafIndex(1), LeafIndex(2)}));
  // The lookup goes by content and answers with a leaf index, not a node index: `leaf(3)` sits at
  // node 2, which is leaf 1.
  EXPECT_EQ(tree.find_leaf(std::get<LeafNode>(leaf(3).value)), LeafIndex(1));
  EXPECT_FALSE(tree.find_leaf(std::get<LeafNode>(leaf(9).value)));
  // Node 7 is one past the end, and node 0 holds a leaf rather than a parent. Both give null
  // instead of an error.
  EXPECT_EQ(tree.node(NodeIndex(7)), nullptr);
  EXPECT_EQ(tree.parent_node(NodeIndex(0)), nullptr);
}

/* The RFC's example of blanks (_) and unmerged leaves (in brackets):

                     _ (7)
             ______|______
            /             \
         X[B] (3)          _ (11)
         __|__           __|__
        /     \         /     \
       _       _       Y       _
      / \     / \     / \     / \
     A   B   _   D   E   F   _   H
*/
TEST(PublicTree, ResolutionOfTheRfcExample) {
  const PublicTree tree =
      tree_of({leaf(0xA), kBlank, leaf(0xB), parent(0x11, {LeafIndex(1)}), kBlank, kBlank, leaf(0xD), kBlank, leaf(0xE),
               parent(0x22), leaf(0xF), kBlank, kBlank, kBlank, leaf(0x1)});
  // A set node resolves to itself followed by its unmerged leaves, so node 3 is followed by leaf
  // 1, which is node 2.
  EXPECT_EQ(values(tree.resolution(NodeIndex(3))), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(values(tree.resolution(NodeIndex(4))), std::vector<uint32_t>{});
  EXPECT_EQ(values(tree.resolution(NodeIndex(12))), std::vector<uint32_t>{});
  // A blank parent resolves to its left child's resolution and then its right child's: 3 and 2
  // from node 3, then 9 and 14 from under the blank node 11.
  EXPECT_EQ(values(tree.resolution(NodeIndex(7))), (std::vector<uint32_t>{3, 2, 9, 14}));
  EXPECT_EQ(values(tree.resolution(NodeIndex(5))), std::vector<uint32_t>{6});
  // The tree ends at node 14. A node outside it resolves to nothing.
  EXPECT_EQ(values(tree.resolution(NodeIndex(15))), std::vector<uint32_t>{});
}

/* The RFC's example of filtered direct paths, blank parents named U, V and Z:

                   W (7)
             .-----+-----.
            /             \
           _=U (3)         Y (11)
         .-+-.           .-+-.
        /     \         /     \
       T       _=V     X       _=Z
      / \     / \     / \     / \
     A   B   _   _   E   F   G   _
*/
TEST(PublicTree, FilteredDirectPathsOfTheRfcExample) {
  const PublicTree tree = tree_of({leaf(0xA), parent(0x54), leaf(0xB), kBlank, kBlank, kBlank, kBlank, parent(0x57),
                                   leaf(0xE), parent(0x58), leaf(0xF), parent(0x59), leaf(0x6)});
  EXPECT_EQ(tree.leaf_count(), 8u);
  // The full path of leaf 0 is 1, 3, 7. Node 3 drops out because its other child, node 5, has an
  // empty resolution.
  EXPECT_EQ(path_nodes(tree, 0), (std::vector<uint32_t>{1, 7}));
  EXPECT_EQ(path_nodes(tree, 1), (std::vector<uint32_t>{1, 7}));
  EXPECT_EQ(path_nodes(tree, 4), (std::vector<uint32_t>{9, 11, 7}));
  EXPECT_EQ(path_nodes(tree, 5), (std::vector<uint32_t>{9, 11, 7}));
  // Leaf 6 is node 12, with the path 13, 11, 7. Node 13 drops out because its other child, node
  // 14, is blank.
  EXPECT_EQ(path_nodes(tree, 6), (std::vector<uint32_t>{11, 7}));
  auto steps = tree.filtered_direct_path(LeafIndex(6));
  ASSERT_TRUE(steps);
  // The copath child is the child off the leaf's own path: node 11 is reached through node 13,
  // which leaves node 9.
  EXPECT_EQ(steps->front().copath_child, NodeIndex(9));
  EXPECT_FALSE(tree.filtered_direct_path(LeafIndex(8)));
}

TEST(PublicTree, AddFillsTheLeftmostBlankLeafOrDoublesTheTree) {
  // Five listed nodes pad to 4 leaves, so leaves 1 and 3 are blank. Two adds fill them, and the
  // third finds no room and doubles the tree.
  PublicTree tree = tree_of({leaf(1), kBlank, kBlank, kBlank, leaf(3)});
  EXPECT_EQ(tree.add_leaf(std::get<LeafNode>(leaf(2).value)), LeafIndex(1));
  EXPECT_EQ(tree.add_leaf(std::get<LeafNode>(leaf(4).value)), LeafIndex(3));
  EXPECT_EQ(tree.leaf_count(), 4u);
  EXPECT_EQ(tree.add_leaf(std::get<LeafNode>(leaf(5).value)), LeafIndex(4));
  EXPECT_EQ(tree.leaf_count(), 8u);
  EXPECT_EQ(tree.node_count(), 15u);
  // The last set node is leaf 4 at node 8, so 9 of the 15 nodes are listed.
  EXPECT_EQ(tree.to_nodes().nodes.size(), 9u);

  PublicTree single = PublicTree::with_creator(std::get<LeafNode>(leaf(1).value));
  EXPECT_EQ(single.add_leaf(std::get<LeafNode>(leaf(2).value)), LeafIndex(1));
  EXPECT_EQ(single.node_count(), 3u);
}

// The new leaf is unmerged at each non-blank parent above it, kept in increasing order.
TEST(PublicTree, AddMarksTheNewLeafUnmergedAboveIt) {
  PublicTree tree = tree_of({leaf(1), parent(0x10), kBlank, parent(0x30, {LeafIndex(3)}), leaf(3), kBlank, leaf(4)});
  EXPECT_EQ(tree.add_leaf(std::get<LeafNode>(leaf(2).value)), LeafIndex(1));
  EXPECT_EQ(tree.parent_node(NodeIndex(1))->unmerged_leaves, std::vector<LeafIndex>{LeafIndex(1)});
  // Leaf 1 goes in ahead of leaf 3, which was already listed; appending it would give 3, 1.
  EXPECT_EQ(tree.parent_node(NodeIndex(3))->unmerged_leaves, (std::vector<LeafIndex>{LeafIndex(1), LeafIndex(3)}));
  EXPECT_TRUE(tree.is_blank(NodeIndex(5)));
}

TEST(PublicTree, RemoveBlanksThePathAndHalvesAnEmptyRightHalf) {
  // Five members in eight leaves, every parent set.
  const Nodes full{leaf(1), parent(0x10), leaf(2), parent(0x30), leaf(3), parent(0x50),
                   leaf(4), parent(0x70), leaf(5), parent(0x90), kBlank,  parent(0xB0)};
  struct Case {
    const char* name;
    std::vector<uint32_t> removed;
    uint32_t leaves_after;
    std::vector<uint32_t> blank_parents_after;
  };
  // Leaf 2 is node 4, so removing it blanks 5, 3 and 7, while 13 was blank from the padding.
  // Removing leaf 4 empties the right half, and its blanked parents 7, 9 and 11 go with it. In the
  // last case the tree keeps 8 leaves until leaf 4 goes, then halves down to one.
  const Case cases[] = {
      {"a middle member", {2}, 8, {3, 5, 7, 13}},
      {"the last member", {4}, 4, {}},
      {"the last member and then the one before", {4, 3}, 4, {3, 5}},
      {"all but the first", {1, 2, 3, 4}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicTree tree = tree_of(full);
    // The removals share one tree and run in the listed order, so each starts from the blanks and
    // the size that the one before it left.
    for (const uint32_t leaf_index : c.removed) {
      auto removed = tree.remove_leaf(LeafIndex(leaf_index));
      ASSERT_TRUE(removed) << removed.error().message();
    }
    EXPECT_EQ(tree.leaf_count(), c.leaves_after);
    std::vector<uint32_t> blank;
    for (uint32_t n = 1; n < tree.node_count(); n += 2)
      if (tree.is_blank(NodeIndex(n))) blank.push_back(n);
    EXPECT_EQ(blank, c.blank_parents_after);
    for (const uint32_t leaf_index : c.removed) {
      // A removed leaf may have been cut off with the right half. After removing 4 and then 3,
      // only leaf 3 still has a slot to look at.
      if (leaf_index < tree.leaf_count()) {
        EXPECT_EQ(tree.leaf_node(LeafIndex(leaf_index)), nullptr);
      }
    }
  }
}

TEST(PublicTree, UpdateReplacesTheLeafAndBlanksItsPath) {
  // Leaf 2 is node 4, with nodes 5 and 3 above it. Node 1 lies in the other half and must keep its
  // key.
  PublicTree tree = tree_of({leaf(1), parent(0x10), leaf(2), parent(0x30), leaf(3), parent(0x50), leaf(4)});
  ASSERT_TRUE(tree.update_leaf(LeafIndex(2), std::get<LeafNode>(leaf(9).value)));
  EXPECT_EQ(tree.leaf_node(LeafIndex(2))->encryption_key, Bytes(32, 9));
  EXPECT_FALSE(tree.is_blank(NodeIndex(1)));
  EXPECT_TRUE(tree.is_blank(NodeIndex(3)));
  EXPECT_TRUE(tree.is_blank(NodeIndex(5)));
  EXPECT_EQ(tree.leaf_count(), 4u);
}

// A refused change leaves the tree as it was.
TEST(PublicTree, ChangesToBlankOrOutsideLeavesAreRefused) {
  const PublicTree before = tree_of({leaf(1), parent(0x10), kBlank, parent(0x30), leaf(3)});
  PublicTree tree = before;
  EXPECT_FALSE(tree.remove_leaf(LeafIndex(1)));
  EXPECT_FALSE(tree.remove_leaf(LeafIndex(4)));
  EXPECT_FALSE(tree.update_leaf(LeafIndex(1), std::get<LeafNode>(leaf(5).value)));
  EXPECT_FALSE(tree.update_leaf(LeafIndex(7), std::get<LeafNode>(leaf(5).value)));
  // Leaf 0's filtered path is node 3 alone, since leaf 1 is blank, so exactly one parent is
  // needed. The first call gives none; the second gives one, but with an unmerged leaf, which a
  // fresh path node can't have.
  EXPECT_FALSE(tree.replace_path(LeafIndex(0), std::get<LeafNode>(leaf(5).value), {}));
  EXPECT_FALSE(tree.replace_path(LeafIndex(0), std::get<LeafNode>(leaf(5).value),
                                 {ParentNode{Bytes(32, 7), {}, {LeafIndex(2)}}}));
  // Compared once after all six refusals, so a change made by any of them shows up here.
  EXPECT_TRUE(tree == before);
}

TEST(PublicTree, ReplacePathSetsTheFilteredDirectPath) {
  PublicTree tree = tree_of({leaf(1), parent(0x10), kBlank, parent(0x30), leaf(3), parent(0x50), leaf(4)});
  // Leaf 0's copath: leaf 1 (blank, so node 1 is filtered out), then node 5.
  ASSERT_TRUE(tree.replace_path(LeafIndex(0), std::get<LeafNode>(leaf(9).value), {ParentNode{Bytes(32, 7), {}, {}}}));
  // A parent filtered out of the path is blanked and does not keep its old key.
  EXPECT_TRUE(tree.is_blank(NodeIndex(1)));
  EXPECT_EQ(tree.parent_node(NodeIndex(3))->encryption_key, Bytes(32, 7));
  EXPECT_EQ(tree.leaf_node(LeafIndex(0))->encryption_key, Bytes(32, 9));
  EXPECT_FALSE(tree.is_blank(NodeIndex(5)));
}

TEST(PublicTree, SubtreesOfNodes) {
  struct Case {
    uint32_t node;
    uint32_t ancestor;
    bool inside;
  };
  // A node counts as inside its own subtree. Node 1 spans nodes 0 to 2, node 3 spans 0 to 6, node
  // 7 spans 0 to 14 and node 11 spans 8 to 14; a parent is not inside its child's span.
  const Case cases[] = {{0, 0, true}, {0, 1, true},  {2, 1, true},   {4, 1, false}, {6, 3, true},
                        {8, 7, true}, {14, 7, true}, {16, 7, false}, {9, 11, true}, {7, 11, false}};
  for (const Case& c : cases)
    EXPECT_EQ(is_in_subtree(NodeIndex(c.node), NodeIndex(c.ancestor)), c.inside) << c.node << " under " << c.ancestor;
}

}  // namespace
}  // namespace corvane::mls
